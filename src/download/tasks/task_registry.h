#pragma once
// The download tasks that are running: each has its own thread, which the
// registry starts and joins once it ended. The registry knows which local
// files the running tasks write (so no two tasks share one), finds the task
// of a record line, stops tasks and, at shutdown, stops them all within a
// time limit.

#include "platform/message_loop.h"
#include "platform/waitable_event.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tumoli::download {

// One task as others see it. Its record line is guarded by TaskLock.
class TaskControl {
public:
    // Thread-safe. Ends the task's loop; a caller that holds TaskLock knows
    // the task changes its record no more afterwards.
    void RequestStop();
    bool StopRequested() const { return stop_; }
    bool Ended() const { return ended_; }

    // The task's line in the to-send list ("" before it has one). Read and
    // written only while holding TaskLock.
    std::string RecordLine;

    // The task's own thread: where RequestStop finds its loop.
    void AttachLoop(platform::MessageLoop* loop);

private:
    friend class TaskRegistry;
    std::mutex mutex_;
    platform::MessageLoop* loop_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    platform::WaitableEvent endedEvent_{true}; // set with ended_
    std::string file_;                         // the claimed local file, guarded by the registry
};

class TaskRegistry {
public:
    TaskRegistry();
    // Stops what still runs and waits for it (bounded by StopAll's limit).
    ~TaskRegistry();
    TaskRegistry(const TaskRegistry&) = delete;
    TaskRegistry& operator=(const TaskRegistry&) = delete;

    // Runs `body` on a new thread as one task; nullptr when no thread could
    // be made. Any thread.
    std::shared_ptr<TaskControl> Start(std::function<void(TaskControl&)> body);

    // A local file for the task in `folder`: `name`, or `name(2).ext`,
    // `name(3).ext` ... when the name is taken by a file on disk or by a
    // running task. The file is created empty (claimed on disk at once);
    // `ownFile` is the task's own earlier file, which it may take again and
    // which is then emptied, unless `keepOwn` (the task resumes it). The
    // claim ends with the task.
    std::string ClaimFile(TaskControl& task, const std::string& folder, const std::string& name,
                          const std::string& ownFile, bool keepOwn = false);
    bool FileClaimed(const std::string& path) const;

    // The running task whose record line equals `line` (letter case
    // ignored); the caller holds TaskLock.
    std::shared_ptr<TaskControl> FindByLine(std::string_view line) const;

    // Waits until `done` is set or `timeoutMs` passed, keeping the calling
    // thread's own work going (the GUI's events, a loop's messages).
    using Wait = std::function<void(platform::WaitableEvent& done, int timeoutMs)>;

    // Asks the task to stop and waits until it ended; false on time-out. With
    // `wait`, the caller's own work goes on meanwhile.
    bool Stop(const std::shared_ptr<TaskControl>& task, int timeoutMs, const Wait& wait = {});

    // From now on no task changes a list or the main window; taken by the
    // caller while it holds TaskLock.
    void BeginClosing();
    bool Closing() const;

    // Asks every task to stop and waits up to `timeoutMs` for all of them;
    // tasks still running then are left to end on their own. Returns their
    // number.
    size_t StopAll(int timeoutMs);
    // Waits until no task runs; false on time-out.
    bool WaitIdle(int timeoutMs);
    size_t Running() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The registry of this process's tasks.
TaskRegistry& ProcessTasks();

// The shutdown of the tasks: holding TaskLock, the registry starts closing
// and `saveLists` writes the lists; then every task is stopped and joined
// within `timeoutMs`. Returns the number of tasks left running.
size_t ShutdownTasks(TaskRegistry& tasks, const std::function<void()>& saveLists,
                     int timeoutMs = 2000);

} // namespace tumoli::download
