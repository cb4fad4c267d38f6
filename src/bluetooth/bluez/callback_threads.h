#pragma once
// Threads that each run one call into the program that may block for long
// (its authentication callback waits for the user's answer). They are owned
// here and joined, never detached: one whose call has returned is joined by
// the next Start or JoinFinished, and JoinAll (or the destructor) joins the
// rest, waiting for their calls to return.
//
// Start may be called from any thread; JoinFinished, JoinAll and the
// destructor from a thread that runs none of the calls.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tumoli::bluez {

class CallbackThreads {
public:
    CallbackThreads() = default;
    ~CallbackThreads() { JoinAll(); }
    CallbackThreads(const CallbackThreads&) = delete;
    CallbackThreads& operator=(const CallbackThreads&) = delete;

    // Runs `call` on a thread of its own. What it throws ends it quietly.
    void Start(std::function<void()> call);
    // Joins the threads whose calls have returned; waits for no call.
    void JoinFinished();
    void JoinAll();

private:
    std::mutex mutex_; // guards the three below
    std::map<uint64_t, std::thread> threads_;
    std::vector<uint64_t> finished_; // their calls have returned
    uint64_t next_ = 0;
};

} // namespace tumoli::bluez
