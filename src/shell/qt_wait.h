#pragma once
// A wait on the GUI thread that keeps the window alive: Qt's events run (and
// with them the thread's message loop) until the event is set or the time is
// up. The address probe gets it, so a slow server never freezes the window.

namespace tumoli::platform {
class WaitableEvent;
}

namespace tumoli::shell {

// Returns when `done` is set or after `timeoutMs`. Nested inside whatever
// the GUI thread was doing: callers must expect their own events meanwhile.
void WaitRunningEvents(platform::WaitableEvent& done, int timeoutMs);

} // namespace tumoli::shell
