/*
 * Keeps the running download tasks in a shared State. Start adds an entry and its thread. Each
 * thread's last step, Finish, hands its own thread handle to `finished`, drops its file claim and
 * signals `changed`. Those handles are joined by whichever of Start, Stop, StopAll or WaitIdle
 * runs JoinFinished next. One mutex guards the running list, the ended threads and the claimed
 * paths. TaskControl's own mutex covers only the loop RequestStop quits.
 */
#include "download/tasks/task_registry.h"

#include "download/tasks/file_naming.h"
#include "platform/file_io.h"
#include "platform/monotonic_clock.h"
#include "platform/text_case.h"
#include "records/locks.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <list>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tumoli::download {

struct TaskRegistry::State {
    struct Entry {
        std::shared_ptr<TaskControl> control;
        std::thread thread;
    };
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::list<Entry> running;
    std::vector<std::thread> finished; // ended threads, joined by the next caller
    // Local paths that running tasks hold: ClaimFile adds one and Finish removes it.
    std::set<std::string> claimed;
    std::atomic<bool> closing{false};

    void JoinFinished(std::unique_lock<std::mutex>& lock) {
        // The handles are taken out before the lock is released, so two callers never join the
        // same thread. The join itself runs unlocked, so other tasks' Finish and other callers are
        // not held up.
        std::vector<std::thread> done = std::move(finished);
        finished.clear();
        lock.unlock();
        for (auto& t : done)
            t.join();
        lock.lock();
    }

    // The task's last step on its own thread.
    void Finish(TaskControl& control) {
        std::lock_guard lock(mutex);
        if (!control.file_.empty()) claimed.erase(control.file_);
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (it->control.get() != &control) continue;
            // A thread cannot join itself, so its handle goes to the next JoinFinished caller.
            // After StopAll has detached and cleared the entry, nothing is found here.
            finished.push_back(std::move(it->thread));
            running.erase(it);
            break;
        }
        // Set under the mutex, so the predicates of Stop, StopAll and WaitIdle, which are checked
        // under that same mutex, see it when woken by notify_all.
        control.ended_ = true;
        control.endedEvent_.Set();
        changed.notify_all();
    }
};

void TaskControl::RequestStop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Without a loop yet, the stop is not lost: AttachLoop quits the loop as soon as the task
    // attaches it.
    if (loop_) loop_->Quit();
}

void TaskControl::AttachLoop(platform::MessageLoop* loop) {
    std::lock_guard lock(mutex_);
    loop_ = loop;
    if (loop_ && stop_) loop_->Quit();
}

TaskRegistry::TaskRegistry() : state_(std::make_shared<State>()) {}

TaskRegistry::~TaskRegistry() {
    // Bounded to 5 s. Threads still running then are detached and keep State alive through their
    // own copy.
    StopAll(5000);
}

std::shared_ptr<TaskControl> TaskRegistry::Start(std::function<void(TaskControl&)> body) {
    auto control = std::make_shared<TaskControl>();
    std::unique_lock lock(state_->mutex);
    state_->JoinFinished(lock);
    // The entry is in `running` before the thread exists, and the lock is held until Start
    // returns. The new thread's Finish, which needs the lock, therefore always finds the entry
    // with its handle filled in.
    auto& entry = state_->running.emplace_back(State::Entry{control, {}});
    try {
        // The thread keeps the state alive: a task left running at shutdown
        // may end after the registry is gone.
        entry.thread = std::thread([state = state_, control, body = std::move(body)] {
            body(*control);
            state->Finish(*control);
        });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the order is not taken.
        state_->running.pop_back();
        return nullptr;
    }
    return control;
}

std::string TaskRegistry::ClaimFile(TaskControl& task, const std::string& folder,
                                    const std::string& name, const std::string& ownFile,
                                    bool keepOwn) {
    platform::ForceDirectories(folder); // a folder that cannot be made shows when writing
    std::lock_guard lock(state_->mutex);
    std::string path = folder + name;
    // Tries name, name(2), name(3) and so on up to n 99999. If all of them fail, the last numbered
    // path is claimed without a file being made.
    for (int n = 2; n < 100000; ++n) {
        if (!state_->claimed.count(path)) {
            const bool own = path == ownFile;
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW |
                              (own ? (keepOwn ? 0 : O_TRUNC) : O_EXCL);
            const int fd = ::open(path.c_str(), flags, 0644);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            // Only a name that exists is passed over; any other failure is
            // met again, and reported, when the download opens the file.
            if (errno != EEXIST && !(own && errno == ELOOP)) break;
        }
        path = folder + NumberedName(name, n);
    }
    // The claim is recorded even when open failed for another reason, so the name stays this
    // task's until it ends.
    state_->claimed.insert(path);
    task.file_ = path;
    return path;
}

bool TaskRegistry::FileClaimed(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    return state_->claimed.count(path) != 0;
}

std::shared_ptr<TaskControl> TaskRegistry::FindByLine(std::string_view line) const {
    std::lock_guard lock(state_->mutex);
    // Tasks already asked to stop, and those without a line yet, are skipped; the first match is
    // returned.
    for (const auto& e : state_->running)
        if (!e.control->StopRequested() && !e.control->RecordLine.empty() &&
            platform::SameText(e.control->RecordLine, line))
            return e.control;
    return nullptr;
}

bool TaskRegistry::Stop(const std::shared_ptr<TaskControl>& task, int timeoutMs, const Wait& wait) {
    if (!task) return true;
    task->RequestStop();
    // With a wait, the caller waits on the event without the mutex and then only reads Ended.
    // Without one, it sleeps on `changed`, which Finish signals.
    if (wait) wait(task->endedEvent_, timeoutMs);
    std::unique_lock lock(state_->mutex);
    const bool ended = wait ? task->Ended()
                            : state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                       [&] { return task->Ended(); });
    // A task that ended has had its handle moved into `finished` by Finish, so its thread is
    // joined before Stop returns.
    state_->JoinFinished(lock);
    return ended;
}

void TaskRegistry::BeginClosing() {
    state_->closing = true;
}

bool TaskRegistry::Closing() const {
    return state_->closing;
}

size_t TaskRegistry::StopAll(int timeoutMs) {
    std::vector<std::shared_ptr<TaskControl>> controls;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& e : state_->running)
            controls.push_back(e.control);
    }
    for (const auto& c : controls)
        c->RequestStop();
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return state_->running.empty(); });
    state_->JoinFinished(lock);
    const size_t left = state_->running.size();
    for (auto& e : state_->running) {
        // One started after the stop requests above is asked now: a task
        // left to end on its own must never touch the lists or the window.
        e.control->RequestStop();
        // A detached thread's Finish later finds no entry, and only drops the claim and sets its
        // event.
        e.thread.detach();
    }
    state_->running.clear();
    return left;
}

bool TaskRegistry::WaitIdle(int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    const bool idle = state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [&] { return state_->running.empty(); });
    state_->JoinFinished(lock);
    return idle;
}

size_t TaskRegistry::Running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running.size();
}

TaskRegistry& ProcessTasks() {
    // Never destroyed: tasks left running at exit may still reach it.
    static TaskRegistry* tasks = new TaskRegistry;
    return *tasks;
}

size_t ShutdownTasks(TaskRegistry& tasks, const std::function<void()>& saveLists, int timeoutMs) {
    {
        // Closing is set and the lists are saved in one hold of TaskLock. ChangeRecord,
        // CreateRecord and OnGetData check Closing under that lock, so no task changes a list
        // after it was saved.
        std::lock_guard lock(records::TaskLock());
        tasks.BeginClosing();
        if (saveLists) saveLists();
    }
    // Run after TaskLock is released: tasks waiting for it in ChangeRecord could not reach their
    // end otherwise.
    return tasks.StopAll(timeoutMs);
}

} // namespace tumoli::download
