/*
 * Tests a recursive lock carrying a name and a rank, which a thread may re-enter and which refuses
 * to be taken out of rank order.
 */
#include "platform/ordered_lock.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tumoli::platform;

TEST(OrderedLock, ReentrantAndInOrder) {
    OrderedRecursiveLock task("TaskLock", 1), view("ViewLock", 2), tab("TabLock", 0);
    std::lock_guard a(task);
    std::lock_guard b(task); // re-entrant
    std::lock_guard c(view);
    std::lock_guard d(view);
    // Rank 0 is taken after rank 2 without objection, while rank 1 after rank 2 throws in the next
    // test.
    std::lock_guard e(tab);
    EXPECT_TRUE(task.HeldByThisThread());
    // Re-entering a lower rank already held is fine.
    std::lock_guard f(task);
}

TEST(OrderedLock, ReverseOrderIsRefused) {
    OrderedRecursiveLock task("TaskLock", 1), view("ViewLock", 2);
    std::lock_guard v(view);
    // The refused lock throws logic_error and is left not held.
    EXPECT_THROW(task.lock(), std::logic_error);
    EXPECT_FALSE(task.HeldByThisThread());
}

TEST(OrderedLock, ExcludesOtherThreads) {
    OrderedRecursiveLock lock("L", 1);
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            std::lock_guard g(lock);
            std::lock_guard again(lock);
            ++counter;
        }
    };
    // Both threads nest the lock twice per step, and all 2 × 10000 increments must survive.
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(counter, 20000);
}
