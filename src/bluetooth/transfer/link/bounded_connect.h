#pragma once
// A stack's blocking connect call that may never return, made on a thread
// of its own while the caller's messages keep flowing. The call holds its
// stack (taken before the thread starts) until it has returned, whoever
// lets go last: a reload waits for it, and the end of the layer leaves the
// library loaded under it. What it works on is shared with the thread, so
// a wait that gives up frees nothing the call still writes into.

#include "bluetooth/stack/stack_set.h"

#include <cstdint>
#include <functional>

namespace tumoli::bluetooth {

// Runs `call` (true: a link came up) and waits up to timeoutMs. True when
// it returned in time, with its own answer in `up`. On time-out the call is
// left to return when it will; a link it brings up after that is taken down
// at once by `undo`, on the call's thread. Neither may use the caller's
// objects: they outlive the caller's wait.
bool RunBoundedConnect(TBFAPI& api, uint32_t timeoutMs, std::function<bool()> call,
                       std::function<void()> undo, bool& up);

} // namespace tumoli::bluetooth
