#pragma once
// One file of the data-cable copy on a thread of its own, so the window
// stays alive while a slow stick is written. Its progress and its end reach
// the GUI thread through the owner's event loop. The program's end waits for
// it (WaitFor), may cut it short (Stop: the safe copy then leaves nothing
// at the target) and then lets it go: once Release() has returned nothing
// reaches the owner any more, even from a thread stuck in a write to a
// pulled stick, which then ends on its own.
//
// Made, waited for and released on the GUI thread.

#include "app/cable_copy.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace tumoli::shell {

class CopyWorker {
public:
    using Progress = std::function<void(uint64_t done, uint64_t total)>;
    using CopyFunction =
        std::function<platform::CopyResult(const app::CableCopy::Job& job, bool overwrite,
                                           const Progress& progress, platform::CopyStop* stop)>;

    // Starts copying at once; `onProgress` and `onDone` run on `owner`'s
    // thread, `onDone` once, unless released before.
    CopyWorker(QObject* owner, const CopyFunction& copy, app::CableCopy::Job job, bool overwrite,
               Progress onProgress, std::function<void(platform::CopyResult)> onDone);
    // Cuts the copy short and lets it go.
    ~CopyWorker();
    CopyWorker(const CopyWorker&) = delete;
    CopyWorker& operator=(const CopyWorker&) = delete;

    // The result once the copy has ended, waiting at most `limit` for it.
    std::optional<platform::CopyResult> WaitFor(std::chrono::milliseconds limit);
    // The copy stops before its next step. True when nothing of it stays
    // at the target (its temporary file is gone already); false when it was
    // already putting its whole file in place, and ends with its own result.
    bool Stop();
    // Nothing reaches the owner from now on; the thread is joined when it
    // has ended and left to end on its own otherwise.
    void Release();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace tumoli::shell
