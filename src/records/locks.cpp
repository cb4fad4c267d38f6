#include "records/locks.h"

namespace tumoli::records {

platform::OrderedRecursiveLock& RadioLock() {
    static platform::OrderedRecursiveLock lock("RadioLock", 1);
    return lock;
}

platform::OrderedRecursiveLock& TaskLock() {
    static platform::OrderedRecursiveLock lock("TaskLock", 2);
    return lock;
}

platform::OrderedRecursiveLock& ViewLock() {
    static platform::OrderedRecursiveLock lock("ViewLock", 3);
    return lock;
}

platform::OrderedRecursiveLock& TabLock() {
    static platform::OrderedRecursiveLock lock("TabLock", 0);
    return lock;
}

} // namespace tumoli::records
