#pragma once
// A small caller of the stacks' connect paths for tests: each stack library
// opened with dlopen as the program opens it, its entry points taken by
// name with the signatures of stack_entry_points.h, and called in the order
// the program calls them. What it hands back is one open link as the
// program sees it: a virtual COM port (BlueSoleil, WidComm, Toshiba) or a
// socket (the Microsoft stack).

#include "bluetooth/stack/stack_entry_points.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::test {

enum class Stack { BlueSoleil, WidComm, Toshiba, Microsoft };
const char* StackName(Stack stack);
inline constexpr Stack kAllStacks[] = {Stack::BlueSoleil, Stack::WidComm, Stack::Toshiba,
                                       Stack::Microsoft};

// Where the stack libraries are (the build's stacks folder).
void SetStackFolder(const std::string& folder);
// The entry point of a stack library, opened once (RTLD_LOCAL, never
// unloaded); nullptr when missing.
void* StackEntry(const char* library, const char* name);
template <class Fn> Fn Entry(const char* library, const char* name) {
    return reinterpret_cast<Fn>(StackEntry(library, name));
}

class OpenLink {
public:
    virtual ~OpenLink() = default;
    // Writes everything; false when the link failed or took longer than
    // timeoutMs.
    virtual bool Write(std::string_view bytes, int timeoutMs = 5000) = 0;
    // What has arrived, waiting up to timeoutMs for the first byte:
    // nothing when nothing came, "" when the link has ended.
    virtual std::optional<std::string> Read(int timeoutMs = 5000) = 0;
    // The stack's disconnect path, as the program's close step runs it.
    virtual void Disconnect() = 0;
    // The COM port number, 0 for a socket.
    virtual int ComPort() const = 0;

    // Reads until count bytes or the end; fewer when nothing comes for
    // timeoutMs.
    std::string ReadBytes(size_t count, int timeoutMs = 5000);
    // Reads until the link ends; false when it does not within timeoutMs of
    // silence.
    bool ReadToEnd(std::string& out, int timeoutMs = 5000);
};

struct ConnectRequest {
    std::string Address; // "(00:1A:2B:3C:4D:5E)"
    int Channel = 9;
    uint16_t ServiceClass = 0x1105;
    int ConnectTimeOutMs = 5000; // the socket and Toshiba waits
    // Encryption asked for, and nothing more: WidComm's security flag 0x20
    // alone, Toshiba's security 3, the Microsoft stack's encrypt option in
    // place of its authenticate one.
    bool Encrypt = false;
};

// The link, or nothing with the stack's own failure in error: a BlueSoleil
// result code, "association refused", a Toshiba status, a Winsock error.
// The stack is started on its first connect in the process and stays so.
std::unique_ptr<OpenLink> Connect(Stack stack, const ConnectRequest& request, std::string& error);

// The Toshiba stack's list of virtual COM port names (BtGetCOMMInfoList2,
// from a block made as small as the program makes it).
std::vector<std::string> ToshibaComList();

// The Toshiba completions posted to the program's window so far, as
// "wParam" texts in hexadecimal.
std::vector<std::string> ToshibaPosts();

// Counts of this process's descriptors and threads.
int OpenDescriptors();
int Threads();

} // namespace tumoli::test
