/*
 * Runs one copy function on a thread of its own and hands its progress and its result back to the
 * owner's thread as queued calls. The CopyWorker and its thread share one Shared block through a
 * shared_ptr, so a detached thread still has a live stop, mutex and result after the CopyWorker is
 * gone. Release clears the owner under the mutex: after that Post queues nothing, and work already
 * queued checks the owner again before it runs. WaitFor reads the result under the same mutex the
 * thread writes it with.
 */
#include "shell/copy_worker.h"

#include <condition_variable>
#include <mutex>

namespace tumoli::shell {

struct CopyWorker::Shared {
    platform::CopyStop stop;
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<platform::CopyResult> result;
    // Null once released; written on the GUI thread under the mutex.
    QObject* owner = nullptr;
    Progress onProgress;
    std::function<void(platform::CopyResult)> onDone;

    // Runs `work` on the owner's thread unless released by then.
    template <class Work> void Post(Work work) {
        std::lock_guard lock(mutex);
        // The owner is checked twice: here when queueing, and again inside the queued call,
        // because Release may run between the two.
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner,
            [self = this, work = std::move(work)] {
                if (self->owner) work();
            },
            Qt::QueuedConnection);
    }
};

CopyWorker::CopyWorker(QObject* owner, const CopyFunction& copy, app::CableCopy::Job job,
                       bool overwrite, Progress onProgress,
                       std::function<void(platform::CopyResult)> onDone)
    : shared_(std::make_shared<Shared>()) {
    shared_->owner = owner;
    shared_->onProgress = std::move(onProgress);
    shared_->onDone = std::move(onDone);
    thread_ = std::thread([s = shared_, copy, job = std::move(job), overwrite] {
        // Captures s by reference, which holds only while the copy call below runs.
        const auto progress = [&s](uint64_t done, uint64_t total) {
            s->Post([s, done, total] { s->onProgress(done, total); });
        };
        // The copy runs outside the mutex; Stop() on the GUI thread reaches it through the shared
        // stop.
        const auto result = copy(job, overwrite, progress, &s->stop);
        {
            std::lock_guard lock(s->mutex);
            // Stored under the lock before notifying, so WaitFor's predicate sees it however the
            // wakeup comes.
            s->result = result;
        }
        s->ended.notify_all();
        // Posted only after the result is stored, so WaitFor already returns it by the time onDone
        // runs.
        s->Post([s, result] { s->onDone(result); });
    });
}

CopyWorker::~CopyWorker() {
    // Stop comes first, so a copy that can still be cut short ends before Release decides between
    // join and detach.
    Stop();
    Release();
}

std::optional<platform::CopyResult> CopyWorker::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    // With a limit of zero this only reads the current result.
    shared_->ended.wait_for(lock, limit, [&] { return shared_->result.has_value(); });
    return shared_->result;
}

bool CopyWorker::Stop() {
    return shared_->stop.Stop();
}

void CopyWorker::Release() {
    bool ended = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
        // Read under the same lock that clears the owner, so a result stored later finds no owner
        // to post to.
        ended = shared_->result.has_value();
    }
    // Not joinable after an earlier Release, so a second call, such as from the destructor,
    // returns here.
    if (!thread_.joinable()) return;
    // An ended copy is only returning; one stuck in the kernel holds
    // nothing of ours but what it shares.
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

} // namespace tumoli::shell
