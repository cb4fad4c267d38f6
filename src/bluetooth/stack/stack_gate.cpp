/*
 * Keeps the gate's state in holds_ and reloading_ under one mutex and wakes every waiter on
 * changed_ after each change, so Enter and BeginReload re-check their conditions.
 */
#include "bluetooth/stack/stack_gate.h"

#include <chrono>

namespace tumoli::bluetooth {

void StackGate::Enter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !reloading_; });
    ++holds_;
}

bool StackGate::TryEnter() {
    std::lock_guard lock(mutex_);
    if (reloading_) return false;
    ++holds_;
    return true;
}

void StackGate::Leave() {
    {
        std::lock_guard lock(mutex_);
        --holds_;
    }
    // Notified outside the lock; a woken BeginReload still re-tests holds_ == 0, so a Leave that
    // leaves holds costs it only a recheck.
    changed_.notify_all();
}

bool StackGate::BeginReload(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // One reload at a time, then no hold.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !reloading_ && holds_ == 0; }))
        return false;
    reloading_ = true;
    open_.Reset();
    return true;
}

void StackGate::EndReload() {
    {
        std::lock_guard lock(mutex_);
        reloading_ = false;
        open_.Set();
    }
    changed_.notify_all();
}

} // namespace tumoli::bluetooth
