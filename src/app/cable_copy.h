#pragma once
// The copy of the to-send files into a folder of a phone, stick or card
// attached as a drive (the data-cable page's send). The pass walks the
// to-send list top to bottom; each line is found again by its text under
// TaskLock at the moment it changes, so records added, changed or removed by
// other threads meanwhile are neither lost nor doubled.
//
// The pass is split so the window can run the byte copy on a worker and ask
// the overwrite question itself: Next() and Finish() run on the GUI thread
// and take TaskLock briefly; Copy() may run on any thread and touches no
// list. Run() drives all three in turn, for callers that may block.

#include "app/copy_leftovers.h"
#include "platform/safe_copy.h"
#include "port/main_window_port.h"
#include "records/file_lists.h"
#include "service/usage_report.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tumoli::app {

inline constexpr const char* kTextOverwriteQuestion = "该文件已经存在，是否要覆盖该文件？";
inline constexpr const char* kCaptionOverwrite = "提示信息";

class CableCopy {
public:
    // `folder` is the chosen folder, without a final "/". The copy's own
    // temporary files that earlier copies left there go at once; a failed
    // copy is told to `leftovers`, which clears its folder when the volume
    // comes back.
    CableCopy(records::FileLists& lists, std::string folder, port::MainWindowPort& port,
              service::UsageCounters& counters,
              CopyLeftovers& leftovers = CopyLeftovers::Process());

    struct Job {
        std::string Line; // the line as it was when the job was taken
        records::TFileInfo Record;
        std::string Target;
        bool TargetExists = false; // ask before overwriting
    };

    // The next line to copy. Lines not in states 1 to 3 are passed over;
    // lines whose file is gone move to the sent list in state 6 on the way.
    std::optional<Job> Next();
    // Copies the job's file; progress gets (done, total) from this thread.
    // Stopping `stop` cuts it short with nothing left at the target.
    static platform::CopyResult Copy(const Job& job, bool overwrite,
                                     const std::function<void(uint64_t, uint64_t)>& progress = {},
                                     platform::CopyStop* stop = nullptr);
    // Records the outcome: copied lines move to the sent list in state 2,
    // others (a copy cut short too) stay in place in state 3. A line gone
    // meanwhile is skipped.
    void Finish(const Job& job, platform::CopyResult result);
    // After the last line: the sent view and Timer12.
    void End();

    // The whole pass on the calling thread, asking through the port.
    void Run();

private:
    // Moves the line (found by its old text) to the sent list with the
    // record's new state; false when it is gone.
    bool MoveToHistory(const std::string& oldLine, const records::TFileInfo& record);

    records::FileLists& lists_;
    std::string folder_;
    port::MainWindowPort& port_;
    service::UsageCounters& counters_;
    CopyLeftovers& leftovers_;
    size_t index_ = 0; // the next line to look at
};

inline constexpr const char* kTextChooseFolder = "请选择文件路径";
inline constexpr const char* kTextChooseSendFolder = "请选择发送的路径";
inline constexpr const char* kTextCopyStarts = "欢迎使用Tumoli，享受手机之趣";

// The folder the page's buttons work in: the tree's selected path when it is
// a folder, else its part up to the last "/"; nothing when that is no folder.
std::optional<std::string> ChosenFolder(const std::string& selectedPath);

// The first of "新建文件夹", "新建文件夹1", "新建文件夹2" ... not yet taken in
// the folder, as a full path.
std::string NewFolderPath(const std::string& folder);

// The hint bar's text while a file is copied.
std::string CopyProgressText(const std::string& title, uint64_t done, uint64_t total);

} // namespace tumoli::app
