/*
 * Turns a download request into a started task. The public entry points settle the address:
 * AddDownloadTask through ResolveUrl, and AddDownloadTaskDirect by trimming. Order then looks for
 * the address in the current, history and Huishou lists, asks the user before replacing a match,
 * and builds the TaskOrder handed to TThreadLoad::Start. Removing a match stops its running task
 * first, then erases the line under records::TaskLock and refreshes that list's view. The lock is
 * held only around list access, never across the message box or the wait for the old task.
 */
#include "download/tasks/add_download_task.h"

#include "download/tasks/file_naming.h"
#include "download/tasks/thread_load.h"
#include "platform/file_io.h"
#include "platform/message_loop.h"
#include "platform/text_case.h"
#include "records/locks.h"

#include <optional>

namespace tumoli::download {

using port::BoxAnswer;
using port::BoxButtons;
using port::FileView;

namespace {

// How long confirming a new download waits for the old task to let go.
constexpr int kStopOldTaskMs = 2000;

// The task is looked up only for a line in the current list; history and Huishou matches carry
// none.
struct Duplicate {
    FileView view;
    std::string line;
    std::shared_ptr<TaskControl> task; // the old line's running task, if any
};

// Current falls out of the switch, so any view not named there also gets the current list.
records::TextList& ListOf(records::FileLists& lists, FileView view) {
    switch (view) {
    case FileView::History:
        return lists.HistoryList;
    case FileView::Huishou:
        return lists.HuishouList;
    case FileView::Current:
        break;
    }
    return lists.CurrentList;
}

std::optional<Duplicate> FindDuplicate(const TaskEnvironment& env, const std::string& address) {
    std::lock_guard lock(records::TaskLock());
    for (FileView view : {FileView::Current, FileView::History, FileView::Huishou})
        for (const auto& line : ListOf(*env.Lists, view))
            if (line.find(address) != std::string::npos)
                return Duplicate{view, line,
                                 view == FileView::Current ? env.Tasks->FindByLine(line) : nullptr};
    return std::nullopt;
}

void RemoveDuplicate(const TaskEnvironment& env, Duplicate& d) {
    if (d.task) {
        {
            // Stopped while the lock is held, the task changes its line no
            // more: the text taken here is the one to remove.
            std::lock_guard lock(records::TaskLock());
            d.line = d.task->RecordLine;
            d.task->RequestStop();
        }
        // The old task may take its time to let go (a name lookup, an icon
        // on its way): the caller's events run meanwhile.
        TaskRegistry::Wait wait = env.Probe.Wait;
        // The default wait keeps pumping the caller's message loop for up to kStopOldTaskMs.
        if (!wait)
            wait = [](platform::WaitableEvent& done, int timeoutMs) {
                platform::MessageLoop::Current().WaitPumping(done, timeoutMs);
            };
        env.Tasks->Stop(d.task, kStopOldTaskMs, wait);
    }
    std::lock_guard lock(records::TaskLock());
    records::TextList& list = ListOf(*env.Lists, d.view);
    // A line that is already gone erases nothing, but the view is still refreshed.
    if (const auto at = records::FindLine(list, d.line))
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
    switch (d.view) {
    case FileView::Current:
        env.Port->RefreshCurrentView();
        break;
    case FileView::History:
        env.Port->RefreshHistoryView();
        break;
    case FileView::Huishou:
        env.Port->RefreshHuishouView();
        break;
    }
}

// Tabs and line breaks each become one space, so the length stays the same.
std::string WithoutLineBreaks(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

AddResult Order(const TaskEnvironment& env, const DownloadRequest& request,
                const std::string& address) {
    // The question waits for the user: no lock may be held meanwhile.
    if (auto dup = FindDuplicate(env, address)) {
        // Any answer but Yes returns an empty result and starts no task.
        if (env.Port->MessageBox(kTextAlreadyListed, kCaptionNotice, BoxButtons::YesNo) !=
            BoxAnswer::Yes)
            return {};
        RemoveDuplicate(env, *dup);
    }
    AddResult result;
    result.Folder = TaskFolder(request.Folder, env.AppDir);
    // The requested name is used only when it is non-empty and free of forbidden characters;
    // otherwise the name comes from the address.
    const std::string name = !request.FileName.empty() && !HasForbiddenNameChar(request.FileName)
                                 ? request.FileName
                                 : UrlFileName(address);
    TaskOrder order;
    order.URL = address;
    order.Folder = result.Folder;
    order.FileName = name;
    order.DisplayName = WithoutLineBreaks(request.DisplayName.empty() ? name : request.DisplayName);
    order.InfoURL = WithoutLineBreaks(request.InfoURL);
    order.IconURL = request.IconURL;
    order.IconName = UrlFileName(request.IconURL);
    result.Task = TThreadLoad::Start(env, std::move(order));
    result.Started = result.Task != nullptr;
    // A failed start clears the folder so that callers see "" as the header promises.
    if (!result.Started) result.Folder.clear();
    return result;
}

} // namespace

std::string TaskFolder(const std::string& folder, const std::string& appDir) {
    std::string f = folder;
    if (f.empty() || !platform::ForceDirectories(f)) f = appDir + "downloads/";
    if (f.back() != '/') f += '/';
    return f;
}

AddResult AddDownloadTask(const TaskEnvironment& env, const DownloadRequest& request,
                          ProbeCancel* cancel) {
    // The default scheme is added before the probe; line breaks are removed from the probe's
    // result.
    const std::string address =
        WithoutLineBreaks(ResolveUrl(WithDefaultScheme(request.URL), env.Probe, cancel));
    // The user went away meanwhile: the order is gone with the dialog.
    if (cancel && cancel->Cancelled()) return {};
    if (address.empty()) {
        env.Port->MessageBox(kTextCannotDownload, kCaptionNotice, BoxButtons::Ok);
        return {};
    }
    return Order(env, request, address);
}

AddResult AddDownloadTaskDirect(const TaskEnvironment& env, const DownloadRequest& request) {
    // The address is used as typed, with no default scheme and no probe.
    const std::string address(platform::TrimBlanks(WithoutLineBreaks(request.URL)));
    if (address.empty()) {
        env.Port->MessageBox(kTextCannotDownload, kCaptionNotice, BoxButtons::Ok);
        return {};
    }
    return Order(env, request, address);
}

} // namespace tumoli::download
