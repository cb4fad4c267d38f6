#pragma once
// The process-wide locks. RadioLock is held for a whole scan or send pass,
// so one pass uses the radio at a time. TaskLock guards the four lists and every
// change a worker makes to the main window; ViewLock is held while a view is
// rebuilt; TabLock while a browser tab is made. TaskLock may be held when
// ViewLock is taken, never the reverse, and RadioLock comes before both:
// the ranks enforce that.

#include "platform/ordered_lock.h"

namespace tumoli::records {

platform::OrderedRecursiveLock& RadioLock();
platform::OrderedRecursiveLock& TaskLock();
platform::OrderedRecursiveLock& ViewLock();
platform::OrderedRecursiveLock& TabLock();

} // namespace tumoli::records
