#pragma once
// A re-entrant lock that knows its place in the process's lock order.
// Taking a lock of a lower rank while this thread holds one of a higher rank
// would allow a deadlock with a thread that takes them the right way round, so
// it is refused with std::logic_error. Rank 0 takes part in no order.

#include <mutex>
#include <thread>

namespace tumoli::platform {

class OrderedRecursiveLock {
public:
    OrderedRecursiveLock(const char* name, int rank) : name_(name), rank_(rank) {}
    OrderedRecursiveLock(const OrderedRecursiveLock&) = delete;
    OrderedRecursiveLock& operator=(const OrderedRecursiveLock&) = delete;

    void lock();
    void unlock();
    bool HeldByThisThread() const;
    const char* Name() const { return name_; }
    int Rank() const { return rank_; }

private:
    const char* name_;
    int rank_;
    std::recursive_mutex mutex_;
};

// For a lock that has its place in the order without being an
// OrderedRecursiveLock (a gate whose holds may end on another thread): throws
// std::logic_error, as lock() does, when this thread holds a lock ranked
// above `rank`. Rank 0 takes part in no order.
void CheckLockOrder(const char* name, int rank);

} // namespace tumoli::platform
