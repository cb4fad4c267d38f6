#pragma once
// The three process-wide locks. TaskLock guards the four lists and every
// change a worker makes to the main window; ViewLock is held while a view is
// rebuilt; TabLock while a browser tab is made. TaskLock may be held when
// ViewLock is taken, never the reverse: the ranks enforce that.

#include "platform/ordered_lock.h"

namespace tumoli::records {

platform::OrderedRecursiveLock& TaskLock();
platform::OrderedRecursiveLock& ViewLock();
platform::OrderedRecursiveLock& TabLock();

} // namespace tumoli::records
