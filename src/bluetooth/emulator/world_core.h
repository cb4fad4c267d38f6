#pragma once
// The one world every emulated stack library of the process shares, kept in
// the core library the thin stack libraries link. It reads KEST_BT_WORLD
// (again whenever the path or the file changes), answers what a stack
// needs to know, runs delayed completions on its own thread and posts them
// through the host hook, and plays the stacks' PIN requests for tests.

#include "bluetooth/emulator/world.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tumoli::emulator {

using PostFn = int32_t (*)(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam);

class WorldCore {
public:
    static WorldCore& Get();
    ~WorldCore();

    // Reads the world file when KEST_BT_WORLD names another file than the
    // last one read, or that file changed. Pairing made since the last read
    // stays while the file does not change.
    void Refresh();
    std::string Error() const;

    // The world, while holding Mutex().
    std::mutex& Mutex() { return mutex_; }
    World& Locked() { return world_; }
    const Radio* FirstRadio(StackKind kind) const;          // Mutex held
    std::vector<const Radio*> Radios(StackKind kind) const; // Mutex held
    Device* FindDevice(const TBFAddress& a);                // Mutex held
    // Devices an inquiry finds: all, or with cachedOnly those the stack
    // already knows (remembered or paired). Mutex held.
    std::vector<Device*> DevicesInReach(bool cachedOnly);
    // The device's RFCOMM link on a channel as the world has it now: false
    // when there is no such device. A channel the world names no link for
    // gives a link that leads nowhere (every connection is refused).
    bool LinkOf(const TBFAddress& device, int channel, Link& link);
    // Returns once the device's link on that channel does not hang (at
    // once when it never did): the world file is read again meanwhile, so a
    // test ends the hang by writing it anew. Mutex not held.
    void WaitWhileHung(const TBFAddress& device, int channel);
    // The code an entry point of the stack's first radio fails with.
    std::optional<int64_t> Fault(StackKind kind, std::string_view entryPoint);
    int InquiryMs();
    int SdpMs();

    // Host hook: how completions reach the program's windows.
    void SetPost(PostFn post);
    bool Post(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam);
    bool CanPost();

    // Runs task after delayMs on the completion thread. Cancel drops the
    // owner's pending tasks (every task for owner 0) and waits for one that
    // is running.
    void Schedule(uint64_t owner, int delayMs, std::function<void()> task);
    void Cancel(uint64_t owner);

    // The stacks' PIN callbacks, called as a stack thread would call them.
    using PinAsker = std::function<std::optional<std::string>(const TBFAddress&)>;
    void SetPinAsker(StackKind kind, PinAsker asker);
    std::optional<std::string> AskPin(StackKind kind, const TBFAddress& device);
    // A PIN given for a device: pairs it when it matches. False otherwise.
    bool OfferPin(const TBFAddress& device, const std::string& pin);
    // Authentication of a link to the device, asked for by the PC
    // (`requested`) or by the device itself: a device with a PIN that is
    // not paired yet asks the stack's registered PIN callback and pairs on
    // the right PIN. False when the link must be refused (a wrong PIN, a
    // refusal, or no callback to ask). Mutex not held.
    bool Authenticate(StackKind kind, const TBFAddress& device, bool requested);

private:
    WorldCore() = default;
    struct Task {
        uint64_t Owner;
        uint64_t Due;
        std::function<void()> Run;
    };
    void Worker();

    mutable std::mutex mutex_;
    World world_;
    std::string path_;
    int64_t mtime_ = -1;
    std::string error_;

    std::mutex postMutex_;
    PostFn post_ = nullptr;

    std::mutex taskMutex_;
    std::condition_variable taskChanged_;
    std::vector<Task> tasks_;
    uint64_t runningOwner_ = 0;
    bool running_ = false;
    bool stop_ = false;
    std::thread worker_;

    std::mutex askMutex_;
    std::map<StackKind, PinAsker> askers_;
};

// UTF-8 to the system code page, as the stacks' "ANSI" fields hold text.
std::string AnsiOf(std::string_view utf8);
// Copies text into a fixed field, cut to leave room for a NUL, zero-filled.
void CopyText(char* field, size_t fieldSize, std::string_view text);

} // namespace tumoli::emulator
