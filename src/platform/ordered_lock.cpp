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

void OrderedRecursiveLock::lock() {
    if (rank_ > 0 && !HeldByThisThread()) {
        for (const auto* other : held) {
            if (other->Rank() > rank_)
                throw std::logic_error(std::string(name_) + " taken while holding " +
                                       other->Name());
        }
    }
    mutex_.lock();
    held.push_back(this);
}

void OrderedRecursiveLock::unlock() {
    const auto it = std::find(held.rbegin(), held.rend(), this);
    if (it != held.rend()) held.erase(std::next(it).base());
    mutex_.unlock();
}

} // namespace tumoli::platform
