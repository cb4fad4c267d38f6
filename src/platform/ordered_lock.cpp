/*
 * Keeps, per thread, a list with one entry for each lock() call on an OrderedRecursiveLock not yet
 * undone. Each new lock's rank is checked against every entry before blocking on the mutex.
 */
#include "platform/ordered_lock.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tumoli::platform {
namespace {
// Locks this thread holds, once per level of recursion.
thread_local std::vector<const OrderedRecursiveLock*> held;
} // namespace

bool OrderedRecursiveLock::HeldByThisThread() const {
    return std::find(held.begin(), held.end(), this) != held.end();
}

void CheckLockOrder(const char* name, int rank) {
    if (rank <= 0) return;
    for (const auto* other : held) {
        if (other->Rank() > rank)
            throw std::logic_error(std::string(name) + " taken while holding " + other->Name());
    }
}

void OrderedRecursiveLock::lock() {
    // Re-entering a lock this thread already holds skips the check, because the order was checked
    // when the lock was first taken.
    if (!HeldByThisThread()) CheckLockOrder(name_, rank_);
    mutex_.lock();
    held.push_back(this);
}

void OrderedRecursiveLock::unlock() {
    const auto it = std::find(held.rbegin(), held.rend(), this);
    if (it != held.rend()) held.erase(std::next(it).base());
    mutex_.unlock();
}

} // namespace tumoli::platform
