#include "records/locks.h"

namespace tumoli::records {

platform::OrderedRecursiveLock& TaskLock() {
    static platform::OrderedRecursiveLock lock("TaskLock", 1);
    return lock;
}

platform::OrderedRecursiveLock& ViewLock() {
    static platform::OrderedRecursiveLock lock("ViewLock", 2);
    return lock;
}

platform::OrderedRecursiveLock& TabLock() {
    static platform::OrderedRecursiveLock lock("TabLock", 0);
    return lock;
}

} // namespace tumoli::records
