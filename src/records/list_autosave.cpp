/*
 * Start records the current lists as already written and launches the thread. Run wakes once each
 * period until Stop sets the flag, and SaveChanged compares and copies each list under TaskLock
 * and writes outside it.
 */
#include "records/list_autosave.h"

#include "records/locks.h"

namespace tumoli::records {

void ListAutoSave::Start(std::string folder, FileLists& lists, int periodMs) {
    // Assigning a new thread to a joinable std::thread would terminate the program, so a second
    // Start first ends the running thread.
    Stop();
    folder_ = std::move(folder);
    lists_ = &lists;
    {
        std::lock_guard task(TaskLock());
        for (size_t i = 0; i < kListCount; ++i)
            written_[i] = lists.*kListFileNames[i].List;
    }
    stop_ = false;
    thread_ = std::thread([this, periodMs] { Run(periodMs); });
}

void ListAutoSave::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ListAutoSave::Run(int periodMs) {
    std::unique_lock lock(mutex_);
    // The predicate returns true once stop_ is set, which ends the loop; a timeout with stop_
    // still false leads to a save.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return stop_; })) {
        // mutex_ is released during the save, so Stop can set the flag without waiting for the
        // disk; it then joins after the write ends.
        lock.unlock();
        SaveChanged();
        lock.lock();
    }
}

size_t ListAutoSave::SaveChanged() {
    if (!lists_) return 0;
    std::lock_guard one(saveMutex_);
    size_t saved = 0;
    for (size_t i = 0; i < kListCount; ++i) {
        TextList copy;
        {
            std::lock_guard task(TaskLock());
            const TextList& list = lists_->*kListFileNames[i].List;
            if (written_[i] && *written_[i] == list) continue;
            copy = list;
        }
        // A failed write is tried again at the next look; the shutdown
        // writes everything once more in any case.
        if (!SaveListFile(folder_ + kListFileNames[i].FileName, copy)) {
            // Resetting makes the next look see a difference even if the list stays unchanged.
            written_[i].reset();
            continue;
        }
        written_[i] = std::move(copy);
        ++saved;
    }
    return saved;
}

} // namespace tumoli::records
