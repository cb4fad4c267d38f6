#pragma once
// The gate between the stacks' users and their reload. Every operation of
// the layer, every open link and every stack call still running on a
// thread of its own holds the gate while it uses a stack; a reload (which
// releases the libraries) goes through only when no hold is left.
//
// Holds never wait for each other, so a hold taken inside another (a link
// made within an operation) costs nothing and cannot deadlock; a hold may
// end on another thread than the one that took it. A reload waits for the
// holds only so long: a stack call that never returns must not hold the
// program for good, so the reload is refused instead and nothing changes.
// Thread-safe.

#include "platform/waitable_event.h"

#include <condition_variable>
#include <mutex>

namespace tumoli::bluetooth {

class StackGate {
public:
    // Waits while a reload runs.
    void Enter();
    // False while a reload runs.
    bool TryEnter();
    void Leave();

    // Waits until no hold is left, at most timeoutMs; false, with nothing
    // taken, when holds remain. Holds taken meanwhile are let in: a reload
    // never blocks a user, it only waits for a quiet moment.
    bool BeginReload(int timeoutMs);
    void EndReload();

    // Set while no reload runs: a thread that must keep its messages
    // flowing waits for it (MessageLoop::WaitPumping) instead of on the lock.
    platform::WaitableEvent& Open() { return open_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int holds_ = 0;
    bool reloading_ = false;
    platform::WaitableEvent open_{true, true}; // set exactly when !reloading_, under mutex_
};

} // namespace tumoli::bluetooth
