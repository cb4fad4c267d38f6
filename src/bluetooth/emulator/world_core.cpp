/*
 * Keeps the emulated world shared by the whole process. Refresh reloads the file named by
 * KEST_BT_WORLD only when the path or its stat stamp changes, and the lookups read world_ while
 * mutex_ is held. A worker thread, started on first use, runs scheduled tasks in due order, and
 * Cancel can wait until a running task finishes. Post and AskPin copy their hook under their own
 * mutex and call it after unlocking. The exported C functions let tests read the load error,
 * replay a stack's PIN callback and check whether a device is paired.
 */
#include "bluetooth/emulator/world_core.h"

#include "bluetooth/emulator/world_file.h"
#include "platform/code_page.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tumoli::emulator {
namespace {

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Builds a change stamp from the modification time in nanoseconds plus the file size, so rewriting
// the file normally gives a new value. It returns -2 when stat fails, which keeps it apart from
// the -1 that Refresh uses for no path.
int64_t FileTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -2;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec +
           static_cast<int64_t>(st.st_size);
}

} // namespace

WorldCore& WorldCore::Get() {
    static WorldCore core;
    return core;
}

// Sets stop_ and drops pending tasks under taskMutex_ before waking the worker, so the worker
// leaves its loop instead of running them. The join then waits only for a task that is already
// running.
WorldCore::~WorldCore() {
    {
        std::lock_guard lock(taskMutex_);
        stop_ = true;
        tasks_.clear();
    }
    taskChanged_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void WorldCore::Refresh() {
    const char* env = std::getenv("KEST_BT_WORLD");
    const std::string path = env ? env : "";
    const int64_t mtime = path.empty() ? -1 : FileTime(path);
    std::lock_guard lock(mutex_);
    // When the path and stamp are unchanged, the current world stays, including any pairings
    // OfferPin made since the last read. Any change below discards those pairings.
    if (path == path_ && mtime == mtime_) return;
    path_ = path;
    mtime_ = mtime;
    // The world is cleared before reading, so an unreadable or malformed file leaves an empty
    // world with error_ set, not the previous world.
    world_ = World{};
    error_.clear();
    if (path.empty()) return; // an empty world: no radio anywhere
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error_ = path + ": cannot be read";
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = ParseWorld(text.str());
    if (auto* e = std::get_if<WorldError>(&parsed)) {
        error_ = path + ":" + std::to_string(e->Line) + ": " + e->Message;
        return;
    }
    world_ = std::move(std::get<World>(parsed));
}

std::string WorldCore::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// The pointer points into world_.Radios. It is valid only while mutex_ is held and until the next
// reload replaces world_; FindDevice and DevicesInReach follow the same rule.
const Radio* WorldCore::FirstRadio(StackKind kind) const {
    for (const auto& r : world_.Radios)
        if (r.Stack == kind) return &r;
    return nullptr;
}

std::vector<const Radio*> WorldCore::Radios(StackKind kind) const {
    std::vector<const Radio*> out;
    for (const auto& r : world_.Radios)
        if (r.Stack == kind) out.push_back(&r);
    return out;
}

Device* WorldCore::FindDevice(const TBFAddress& a) {
    for (auto& d : world_.Devices)
        if (d.Addr == a) return &d;
    return nullptr;
}

// With cachedOnly false every device is in reach; with cachedOnly true only those marked
// Remembered or Paired are.
std::vector<Device*> WorldCore::DevicesInReach(bool cachedOnly) {
    std::vector<Device*> out;
    for (auto& d : world_.Devices)
        if (!cachedOnly || d.Remembered || d.Paired) out.push_back(&d);
    return out;
}

// Copies the link out under mutex_ so the caller can keep using it after unlocking. A channel
// missing from Links yields a default Link with no Target.
bool WorldCore::LinkOf(const TBFAddress& device, int channel, Link& link) {
    std::lock_guard lock(mutex_);
    const Device* d = FindDevice(device);
    if (!d) return false;
    const auto it = d->Links.find(channel);
    link = it == d->Links.end() ? Link{} : it->second;
    return true;
}

// Polls every 20 ms and rereads the file on each round. It returns once the device is gone or its
// fault is no longer Hang.
void WorldCore::WaitWhileHung(const TBFAddress& device, int channel) {
    for (;;) {
        Refresh();
        Link link;
        if (!LinkOf(device, channel, link) || link.Fault.What != LinkFault::Kind::Hang) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Only the first radio of the given kind is checked; fail. entries on later radios of that kind
// have no effect here.
std::optional<int64_t> WorldCore::Fault(StackKind kind, std::string_view entryPoint) {
    std::lock_guard lock(mutex_);
    const Radio* r = FirstRadio(kind);
    if (!r) return std::nullopt;
    const auto it = r->Faults.find(entryPoint);
    if (it == r->Faults.end()) return std::nullopt;
    return it->second;
}

int WorldCore::InquiryMs() {
    std::lock_guard lock(mutex_);
    return world_.InquiryMs;
}

int WorldCore::SdpMs() {
    std::lock_guard lock(mutex_);
    return world_.SdpMs;
}

void WorldCore::SetPost(PostFn post) {
    std::lock_guard lock(postMutex_);
    post_ = post;
}

bool WorldCore::CanPost() {
    std::lock_guard lock(postMutex_);
    return post_ != nullptr;
}

// The hook pointer is copied under postMutex_ and called after unlocking, so a SetPost from
// another thread does not wait on a slow call. Returns false when no hook is set or the hook
// returns 0.
bool WorldCore::Post(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    PostFn post;
    {
        std::lock_guard lock(postMutex_);
        post = post_;
    }
    return post && post(window, message, wParam, lParam) != 0;
}

// A negative delay counts as 0. The worker thread starts on the first Schedule and runs until the
// destructor.
void WorldCore::Schedule(uint64_t owner, int delayMs, std::function<void()> task) {
    {
        std::lock_guard lock(taskMutex_);
        tasks_.push_back(
            {owner, NowMs() + static_cast<uint64_t>(std::max(0, delayMs)), std::move(task)});
        if (!worker_.joinable()) worker_ = std::thread([this] { Worker(); });
    }
    taskChanged_.notify_all();
}

// Owner 0 drops every pending task and waits for any task that is running. The wait ends when the
// worker clears running_ and notifies.
void WorldCore::Cancel(uint64_t owner) {
    std::unique_lock lock(taskMutex_);
    std::erase_if(tasks_, [owner](const Task& t) { return owner == 0 || t.Owner == owner; });
    taskChanged_.wait(lock, [&] { return !(running_ && (owner == 0 || runningOwner_ == owner)); });
}

// Each round picks the task with the earliest Due and sleeps until that time or until Schedule or
// Cancel notifies. It then starts over, because the list may have changed. The task runs with
// taskMutex_ released so that it can schedule further tasks; running_ and runningOwner_ tell
// Cancel what is in progress.
void WorldCore::Worker() {
    std::unique_lock lock(taskMutex_);
    while (!stop_) {
        if (tasks_.empty()) {
            taskChanged_.wait(lock);
            continue;
        }
        auto next = std::min_element(tasks_.begin(), tasks_.end(),
                                     [](const Task& a, const Task& b) { return a.Due < b.Due; });
        const uint64_t now = NowMs();
        if (next->Due > now) {
            taskChanged_.wait_for(lock, std::chrono::milliseconds(next->Due - now));
            continue;
        }
        Task task = std::move(*next);
        tasks_.erase(next);
        running_ = true;
        runningOwner_ = task.Owner;
        lock.unlock();
        task.Run();
        lock.lock();
        running_ = false;
        taskChanged_.notify_all();
    }
}

// An empty asker removes the stack's callback, after which AskPin for that stack returns nullopt.
void WorldCore::SetPinAsker(StackKind kind, PinAsker asker) {
    std::lock_guard lock(askMutex_);
    if (asker)
        askers_[kind] = std::move(asker);
    else
        askers_.erase(kind);
}

// The callback is copied and run outside askMutex_, so it may itself register or remove askers.
std::optional<std::string> WorldCore::AskPin(StackKind kind, const TBFAddress& device) {
    PinAsker asker;
    {
        std::lock_guard lock(askMutex_);
        const auto it = askers_.find(kind);
        if (it == askers_.end()) return std::nullopt;
        asker = it->second;
    }
    return asker(device);
}

// A paired device is also marked Remembered, so cached-only inquiries find it afterwards.
bool WorldCore::OfferPin(const TBFAddress& device, const std::string& pin) {
    std::lock_guard lock(mutex_);
    Device* d = FindDevice(device);
    // A device without a PIN of its own takes whatever it is offered.
    if (!d || (!d->Pin.empty() && d->Pin != pin)) return false;
    d->Paired = true;
    d->Remembered = true;
    return true;
}

// The world lock is released around AskPin because a stack passing the answer on may reach
// OfferPin, which takes mutex_. The device is then looked up again, since a Refresh in between may
// have replaced world_.
bool WorldCore::Authenticate(StackKind kind, const TBFAddress& device, bool requested) {
    {
        std::lock_guard lock(mutex_);
        const Device* d = FindDevice(device);
        // A device without a PIN of its own takes the link as it is.
        if (!d || !(requested || d->Authenticates) || d->Paired || d->Pin.empty()) return true;
    }
    // The stack's callback answers; the stacks that pass the answer on pair
    // the device when it matches.
    AskPin(kind, device);
    std::lock_guard lock(mutex_);
    const Device* d = FindDevice(device);
    return d && d->Paired;
}

std::string AnsiOf(std::string_view utf8) {
    return platform::Utf8ToGbk(utf8);
}

// fieldSize must be at least 1. Example: with fieldSize 8 and text "ABCDEFGHIJ", "ABCDEFG" is
// copied followed by a NUL. With a shorter text, every byte after it is zero.
void CopyText(char* field, size_t fieldSize, std::string_view text) {
    const size_t n = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, fieldSize - n);
}

} // namespace tumoli::emulator

// ---- control entry points for tests and tools

extern "C" {

// The last error reading the world file, or "".
__attribute__((visibility("default"))) const char* KestWorldError() {
    // The thread_local string keeps the returned pointer valid until the same thread calls again.
    // The file is reread first so that the error is current.
    thread_local std::string text;
    tumoli::emulator::WorldCore::Get().Refresh();
    text = tumoli::emulator::WorldCore::Get().Error();
    return text.c_str();
}

// Plays a PIN request of the device through the stack's registered
// callback, on the calling thread. 1: answered and pin filled (NUL-ended);
// 0: refused; -1: no such stack callback or address.
__attribute__((visibility("default"))) int32_t
KestWorldAskPin(const char* stack, const char* address, char* pin, int32_t pinSize) {
    using namespace tumoli::emulator;
    const auto a = ParseAddress(address ? address : "");
    // Only the BlueSoleil and Microsoft stacks are accepted; any other stack name gives -1, the
    // same as a bad address.
    if (!a || !stack || !pin || pinSize < 1) return -1;
    StackKind kind;
    if (std::strcmp(stack, "bluesoleil") == 0)
        kind = StackKind::BlueSoleil;
    else if (std::strcmp(stack, "microsoft") == 0)
        kind = StackKind::Microsoft;
    else
        return -1;
    const auto answer = WorldCore::Get().AskPin(kind, *a);
    if (!answer) return 0;
    // Example: with pinSize 5 and the answer "123456", pin holds "1234" and its NUL.
    const size_t n = std::min(answer->size(), static_cast<size_t>(pinSize - 1));
    std::memcpy(pin, answer->data(), n);
    pin[n] = 0;
    return 1;
}

// 1 when the device is paired now.
__attribute__((visibility("default"))) int32_t KestWorldIsPaired(const char* address) {
    using namespace tumoli::emulator;
    // Reads the world as last loaded, without calling Refresh, while holding the core's mutex.
    const auto a = ParseAddress(address ? address : "");
    if (!a) return 0;
    auto& core = WorldCore::Get();
    std::lock_guard lock(core.Mutex());
    const Device* d = core.FindDevice(*a);
    return d && d->Paired ? 1 : 0;
}
}
