#pragma once
// The process-wide locks. RadioLock is held for a whole scan or send pass,
// so one pass uses the radio at a time. TaskLock guards the four lists and every
// change a worker makes to the main window; ViewLock is held while a view is
// rebuilt; TabLock while a browser tab is made. TaskLock may be held when
// ViewLock is taken, never the reverse, and RadioLock comes before both:
// the ranks enforce that. The Bluetooth stacks' gate (bluetooth/stack's
// StackUse and reloads) ranks between RadioLock and TaskLock: a pass takes
// the radio, then the stacks, then changes the lists.

#include "platform/ordered_lock.h"

namespace tumoli::records {

inline constexpr int kRadioLockRank = 1;
inline constexpr int kStackLockRank = 2;
inline constexpr int kTaskLockRank = 3;
inline constexpr int kViewLockRank = 4;

platform::OrderedRecursiveLock& RadioLock();
platform::OrderedRecursiveLock& TaskLock();
platform::OrderedRecursiveLock& ViewLock();
platform::OrderedRecursiveLock& TabLock();

} // namespace tumoli::records
