/*
 * Copies the to-send files into a drive folder one job at a time. Next takes a job under TaskLock
 * and keeps the line's text. Copy moves the bytes without touching any list. Finish takes the lock
 * again, finds the line by that text and either moves it to the history list or marks it failed in
 * place. The index_ field carries the scan position from one call to the next, so Next and Finish
 * must alternate for each job, and End closes the pass.
 */
#include "app/cable_copy.h"

#include "platform/file_io.h"
#include "records/locks.h"

#include <mutex>

namespace tumoli::app {

using platform::CopyResult;
using records::TFileInfo;

CableCopy::CableCopy(records::FileLists& lists, std::string folder, port::MainWindowPort& port,
                     service::UsageCounters& counters, CopyLeftovers& leftovers)
    : lists_(lists), folder_(std::move(folder)), port_(port), counters_(counters),
      leftovers_(leftovers) {
    // "/media/x//" becomes "/media/x", while "/" is kept so that the root stays a folder.
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    leftovers_.PassBegins(folder_);
}

bool CableCopy::MoveToHistory(const std::string& oldLine, const TFileInfo& record) {
    const auto at = records::FindLine(lists_.CurrentList, oldLine);
    if (!at) return false;
    // Removed first, appended only once it is gone: never in two lists.
    lists_.CurrentList.erase(lists_.CurrentList.begin() + static_cast<std::ptrdiff_t>(*at));
    port_.DeleteCurrentRow(static_cast<int>(*at));
    lists_.AddHistoryLine(records::FormatFileLine(record));
    // The scan resumes at the gap, because the line that slid up into it has not been looked at
    // yet.
    index_ = *at;
    port_.RefreshHistoryView();
    return true;
}

std::optional<CableCopy::Job> CableCopy::Next() {
    std::lock_guard lock(records::TaskLock());
    while (index_ < lists_.CurrentList.size()) {
        // The line is copied because the list may change once the lock is released; Finish uses
        // this text to find the line again.
        const std::string line = lists_.CurrentList[index_];
        TFileInfo r;
        if (records::ParseFileLine(line, r) != records::LineParse::Ok ||
            r.State < records::fsToSend || r.State > records::fsSendFailed) {
            ++index_;
            continue;
        }
        if (!platform::FileExists(r.LocalPath)) {
            r.State = records::fsMissing;
            // MoveToHistory left index_ at the gap, so continue examines the line that moved up.
            MoveToHistory(line, r);
            port_.ShowHint(r.Title + "  该文件不存在");
            continue;
        }
        // The "/" folder gives "/name" rather than "//name"; "/media/x" gives "/media/x/name".
        Job job{line, r, (folder_ == "/" ? "" : folder_) + "/" + r.FileName, false};
        job.TargetExists = platform::EntryExists(job.Target);
        return job;
    }
    return std::nullopt;
}

CopyResult CableCopy::Copy(const Job& job, bool overwrite,
                           const std::function<void(uint64_t, uint64_t)>& progress,
                           platform::CopyStop* stop) {
    return platform::CopyFileReplacing(job.Record.LocalPath, job.Target, overwrite, progress, stop);
}

void CableCopy::Finish(const Job& job, CopyResult result) {
    std::lock_guard lock(records::TaskLock());
    TFileInfo r = job.Record;
    if (result == CopyResult::Copied) {
        r.State = records::fsSent;
        ++counters_.UsbSuccessCount;
        // A line deleted while it was copied stays gone.
        MoveToHistory(job.Line, r);
        port_.ShowHint(r.Title + " 成功,需手机安装");
        return;
    }
    r.State = records::fsSendFailed;
    ++counters_.UsbFailCount;
    // A stick pulled in the middle keeps the temporary file.
    if (result == CopyResult::Failed) leftovers_.CopyFailed(folder_);
    port_.ShowHint(r.Title + "  发送失败,请查看USB");
    const auto at = records::FindLine(lists_.CurrentList, job.Line);
    if (!at) return;
    lists_.CurrentList[*at] = records::FormatFileLine(r);
    // Stepping past the line is required because its new state 3 is still in range, so Next would
    // otherwise hand out the same line again straight away.
    index_ = *at + 1;
    port_.RefreshCurrentView();
}

void CableCopy::End() {
    port_.RefreshHistoryView();
    // The hint bar is hidden after 30000 ms, that is 30 s.
    port_.SetTimer(port::WindowTimer::HideHintBar, 30000, true);
}

void CableCopy::Run() {
    while (auto job = Next()) {
        bool overwrite = false;
        // Only an explicit Yes overwrites; any other answer copies with overwrite false.
        if (job->TargetExists)
            overwrite = port_.MessageBox(kTextOverwriteQuestion, kCaptionOverwrite,
                                         port::BoxButtons::YesNoDefaultNo) == port::BoxAnswer::Yes;
        Finish(*job, Copy(*job, overwrite));
    }
    End();
}

std::optional<std::string> ChosenFolder(const std::string& selectedPath) {
    if (platform::DirectoryExists(selectedPath)) return selectedPath;
    const auto slash = selectedPath.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // "/media/x/a.apk" gives "/media/x/", keeping the slash, and a path without any "/" gives
    // nothing.
    const std::string parent = selectedPath.substr(0, slash + 1);
    if (!platform::DirectoryExists(parent)) return std::nullopt;
    return parent;
}

std::string NewFolderPath(const std::string& folder) {
    const std::string base = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
    std::string path = base + "新建文件夹";
    // If "新建文件夹" and "新建文件夹1" are both taken, the loop returns "新建文件夹2".
    for (int n = 1; platform::EntryExists(path); ++n)
        path = base + "新建文件夹" + std::to_string(n);
    return path;
}

std::string CopyProgressText(const std::string& title, uint64_t done, uint64_t total) {
    // For example, 512 of 2048 bytes gives 25; the division truncates, and a total of 0 shows 100.
    const uint64_t percent = total == 0 ? 100 : done * 100 / total;
    return title + "  正在复制 " + std::to_string(percent) + "%";
}

} // namespace tumoli::app
