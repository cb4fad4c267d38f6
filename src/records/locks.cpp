/*
 * Each lock is a function-local static, built on first use with its name and rank.
 */
#include "records/locks.h"

namespace tumoli::records {

platform::OrderedRecursiveLock& RadioLock() {
    static platform::OrderedRecursiveLock lock("RadioLock", kRadioLockRank);
    return lock;
}

platform::OrderedRecursiveLock& TaskLock() {
    static platform::OrderedRecursiveLock lock("TaskLock", kTaskLockRank);
    return lock;
}

platform::OrderedRecursiveLock& ViewLock() {
    static platform::OrderedRecursiveLock lock("ViewLock", kViewLockRank);
    return lock;
}

platform::OrderedRecursiveLock& TabLock() {
    // Rank 0, outside the ranks 1 to 4 given to the other locks.
    static platform::OrderedRecursiveLock lock("TabLock", 0);
    return lock;
}

} // namespace tumoli::records
