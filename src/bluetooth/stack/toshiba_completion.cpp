/*
 * Waits for Toshiba stack completions. Each ToshibaCompletion owns a window whose handler sets its
 * event only for its own message with a final code. Wait pumps just that message until the event
 * is set or the time-out passes. Cells of timed-out calls are parked in a process-wide list that
 * is never freed.
 */
#include "bluetooth/stack/toshiba_completion.h"

#include "bluetooth/stack/stack_abi.h"

#include <mutex>
#include <vector>

namespace tumoli::bluetooth {
namespace {

// Each request message has two final codes; any other code is progress and leaves the wait
// running.
bool IsCompletion(platform::UINT message, platform::WPARAM code) {
    using namespace abi::toshiba;
    switch (message) {
    case BFM_TOSHIBA_INQUIRY:
        return code == kInquiryDone || code == kInquiryDoneAlt;
    case BFM_TOSHIBA_SDP_CONNECT:
        return code == kSdpConnectDone || code == kSdpConnectDoneAlt;
    case BFM_TOSHIBA_SDP_SEARCH:
        return code == kSdpSearchDone || code == kSdpSearchDoneAlt;
    case BFM_TOSHIBA_SDDB_REFRESH:
        return code == kSddbRefreshDone || code == kSddbRefreshDoneAlt;
    }
    return false;
}

std::mutex abandonedMutex;
// The vector is allocated and never deleted, so no static destructor frees cells that a late
// completion may still write to.
std::vector<std::unique_ptr<ToshibaCells>>& Abandoned() {
    static auto* cells = new std::vector<std::unique_ptr<ToshibaCells>>();
    return *cells;
}

} // namespace

ToshibaCompletion::ToshibaCompletion(platform::UINT message)
    : message_(message), done_(true, false),
      window_([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
          // Checking the message as well as the code keeps other messages to this window from
          // ending the wait.
          if (msg == message_ && IsCompletion(msg, w)) done_.Set();
          return platform::LRESULT{0};
      }) {}

bool ToshibaCompletion::Wait(int timeoutMs) {
    // Only this window's completion message: whatever else is queued for the
    // thread waits for its loop, as it would if the thread were not waiting.
    return platform::MessageLoop::Current().WaitForMessage(window_.Handle(), message_, done_,
                                                           timeoutMs);
}

void AbandonToshibaCells(std::unique_ptr<ToshibaCells> cells) {
    std::lock_guard lock(abandonedMutex);
    Abandoned().push_back(std::move(cells));
}

void PumpingPause(int ms) {
    if (ms <= 0) return;
    // Nothing sets this event, so only the time-out ends the pumping wait.
    platform::WaitableEvent never;
    platform::MessageLoop::Current().WaitPumping(never, ms);
}

} // namespace tumoli::bluetooth
