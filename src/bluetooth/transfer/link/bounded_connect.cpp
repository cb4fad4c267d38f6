#include "bluetooth/transfer/link/bounded_connect.h"

#include "platform/message_loop.h"
#include "platform/waitable_event.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace tumoli::bluetooth {
namespace {

struct Call {
    explicit Call(TBFAPI& api) : use(api) {}
    StackUse use;
    std::function<bool()> connect;
    std::function<void()> undo;
    platform::WaitableEvent done{true};
    std::mutex mutex;
    bool up = false;
    bool abandoned = false; // the caller stopped waiting
    bool finished = false;
};

void Run(const std::shared_ptr<Call>& call) {
    const bool up = call->connect();
    std::lock_guard lock(call->mutex);
    call->up = up;
    call->finished = true;
    // Up after the caller gave up: nobody will use it, so it goes down again.
    if (call->abandoned && up) call->undo();
    call->done.Set();
}

} // namespace

bool RunBoundedConnect(TBFAPI& api, uint32_t timeoutMs, std::function<bool()> connect,
                       std::function<void()> undo, bool& up) {
    auto call = std::make_shared<Call>(api);
    call->connect = std::move(connect);
    call->undo = std::move(undo);
    std::thread thread([call] { Run(call); });
    if (!platform::MessageLoop::Current().WaitPumping(
            call->done, static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)))) {
        std::lock_guard lock(call->mutex);
        if (!call->finished) {
            // Left to return when it will, with its hold: reloads and the
            // exit wait for it only within their bound.
            call->abandoned = true;
            thread.detach();
            return false;
        }
    }
    thread.join();
    up = call->up;
    return true;
}

} // namespace tumoli::bluetooth
