/*
 * Runs each call on a thread filed under a fresh id. When its call returns, the thread adds that
 * id to finished_, and JoinFinished later moves those threads out under the lock and joins them
 * outside it.
 */
#include "bluetooth/bluez/callback_threads.h"

#include <utility>

namespace tumoli::bluez {

void CallbackThreads::Start(std::function<void()> call) {
    // Reaping first keeps threads_ from growing with threads whose calls returned long ago.
    JoinFinished();
    std::lock_guard lock(mutex_);
    const uint64_t id = ++next_;
    threads_[id] = std::thread([this, id, call = std::move(call)] {
        try {
            call();
        } catch (...) {
            // The call's own reply, dropped unanswered, refuses.
        }
        std::lock_guard done(mutex_);
        finished_.push_back(id);
    });
}

void CallbackThreads::JoinFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        for (const uint64_t id : finished_) {
            const auto it = threads_.find(id);
            if (it == threads_.end()) continue;
            done.push_back(std::move(it->second));
            threads_.erase(it);
        }
        finished_.clear();
    }
    for (auto& t : done)
        t.join();
}

void CallbackThreads::JoinAll() {
    // Loops because a call that is still running may Start another thread after the swap.
    for (;;) {
        std::map<uint64_t, std::thread> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(threads_);
            finished_.clear();
        }
        if (all.empty()) return;
        for (auto& [id, t] : all)
            t.join();
    }
}

} // namespace tumoli::bluez
