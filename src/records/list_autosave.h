#pragma once
// Saves each list shortly after it changed, so that a crash, a power cut or
// a kill loses at most the last second of the user's lists, not everything
// since the start. A thread of its own looks once a period: holding
// TaskLock only to compare each list with what it last wrote and to copy
// the lines of one that changed, it writes that copy after letting the lock
// go, atomically as at shutdown. So no list is written more than once a
// period, and no worker ever waits for a disk while it holds TaskLock.
//
// Started once the lists are loaded; stopped before the shutdown writes
// them all. Start and Stop from one thread (the GUI thread).

#include "records/file_lists.h"

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tumoli::records {

// The list files in "ParaFile/", in their save order.
struct ListFileName {
    const char* FileName;
    TextList FileLists::*List;
};
inline constexpr ListFileName kListFileNames[] = {
    {"BtDevList.btd", &FileLists::BtDevList},
    {"Current.btd", &FileLists::CurrentList},
    {"History.btd", &FileLists::HistoryList},
    {"Huishou.btd", &FileLists::HuishouList},
};
inline constexpr size_t kListCount = std::size(kListFileNames);

class ListAutoSave {
public:
    ListAutoSave() = default;
    ~ListAutoSave() { Stop(); }
    ListAutoSave(const ListAutoSave&) = delete;
    ListAutoSave& operator=(const ListAutoSave&) = delete;

    // Watches `lists` and writes into `folder` (ending with "/"). What the
    // lists hold now counts as written.
    void Start(std::string folder, FileLists& lists, int periodMs = 1000);
    // Ends the thread after a write it is in; no write follows. Without a
    // Start, or a second time, it does nothing.
    void Stop();
    // One look, on the calling thread: writes the lists that changed since
    // the last look. The number written.
    size_t SaveChanged();
    // Held around any other write of the list files (the session's save):
    // a look copies a list and writes it later, so without the hold it
    // could put an older copy in place after that write. Never taken while
    // holding TaskLock: a look takes TaskLock inside it.
    [[nodiscard]] std::unique_lock<std::mutex> HoldWrites() {
        return std::unique_lock<std::mutex>(saveMutex_);
    }

private:
    void Run(int periodMs);

    std::string folder_;
    FileLists* lists_ = nullptr;
    std::optional<TextList> written_[kListCount]; // what each file last got
    std::mutex saveMutex_; // one look, or one other write of the lists, at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace tumoli::records
