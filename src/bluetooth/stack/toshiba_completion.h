#pragma once
// Waiting for a Toshiba completion. The stack posts a message with a
// completion code to the window it was given; the window belongs to the
// thread that waits (each wait makes its own), and the wait takes that
// window's message from the thread's loop (and messages sent to the thread,
// nothing else) until the code arrives or the time-out passes, which counts
// as failure. Other codes of the same message are progress and are dropped.
//
// The stack writes its outputs (status, result pointers) before it posts.
// When a wait times out those cells are still the stack's: Abandon keeps
// them alive for good, so a late completion writes into valid memory.

#include "bluetooth/stack/layer_messages.h"
#include "platform/message_loop.h"
#include "platform/waitable_event.h"

#include <cstdint>
#include <memory>

namespace tumoli::bluetooth {

// The output cells of one asynchronous Toshiba call.
struct ToshibaCells {
    int32_t Status = 0;
    uint8_t* List = nullptr;
    uint32_t Handle = 0;
    uint32_t ResultLength = 0;
    uint8_t* Result = nullptr;
};

class ToshibaCompletion {
public:
    explicit ToshibaCompletion(platform::UINT message);
    platform::HWND Window() const { return window_.Handle(); }
    // True when a completion code arrived in time.
    bool Wait(int timeoutMs);

private:
    const platform::UINT message_;
    platform::WaitableEvent done_;
    platform::FunctionWindow window_;
};

// Keeps cells a timed-out call may still write to until the process ends.
void AbandonToshibaCells(std::unique_ptr<ToshibaCells> cells);

// A pause that keeps the thread's messages flowing.
void PumpingPause(int ms);

} // namespace tumoli::bluetooth
