#include "download/tasks/thread_load.h"

#include "download/engine/download_component.h"
#include "download/engine/engine_errors.h"
#include "download/engine/local_file.h"
#include "download/tasks/add_download_task.h"
#include "download/tasks/file_naming.h"
#include "download/tasks/partial_mark.h"
#include "download/tasks/restart_policy.h"
#include "download/tasks/task_texts.h"
#include "platform/file_io.h"
#include "platform/socket_errors.h"
#include "platform/text_case.h"
#include "records/locks.h"

#include <cstdio>
#include <ctime>

namespace tumoli::download {

using records::TFileInfo;

namespace {

// Posted to the task's own window: restart the download from what is on disk.
constexpr platform::UINT kRestartMessage = platform::WM_USER + 1;
// The same after a wait: a timer on the task's own window.
constexpr uintptr_t kRestartTimer = 1;

bool IsHttpAddress(std::string_view url) {
    return platform::SameText(url.substr(0, 7), "http://") ||
           platform::SameText(url.substr(0, 8), "https://");
}

class Task {
public:
    Task(const TaskEnvironment& env, TaskOrder order)
        : port_(*env.Port), lists_(*env.Lists), tasks_(*env.Tasks), appDir_(env.AppDir),
          fetchIcon_(env.FetchIcon), cookies_(env.Cookies), proxy_(env.Proxy),
          timerOut_(env.TimerOut), waits_(env.Waits), order_(std::move(order)) {}

    void Execute(TaskControl& control);

private:
    // Holding TaskLock, unless the program is closing or the task was
    // stopped: the record is found by its line, changed and stored again;
    // `then` runs with the row index while the lock is still held. False when
    // the record is gone.
    template <class Change, class Then> bool ChangeRecord(Change change, Then then);
    bool CreateRecord();
    std::string FetchIconFile();
    void SetUp(TkxDownload& c);
    void OnGetData();
    void OnError(int errorId);
    void Restart();
    void Complete();
    void Fail();
    void Stop();

    port::MainWindowPort& port_;
    records::FileLists& lists_;
    TaskRegistry& tasks_;
    std::string appDir_;
    IconFetcher fetchIcon_;
    std::shared_ptr<CookieSource> cookies_;
    ProxyOptions proxy_;
    int32_t timerOut_;
    RestartWaits waits_;
    TaskOrder order_;

    TaskControl* control_ = nullptr;
    TkxDownload* component_ = nullptr;
    platform::HiddenWindow* window_ = nullptr;
    std::string localFile_;
    std::string iconPath_;
    std::string sizeText_;
    std::string lastPercent_;
    int RetryCount = 0;
    // What the bytes on disk came from: the validator and the length the
    // answer that started the file announced (-1 unknown). A resumed request
    // sends them so that only the rest of that same file is written.
    std::string validator_;
    int64_t knownLength_ = -1;
    bool sizeReported_ = false;
    PartialMark marked_; // what the file's mark says, as this task last wrote it
    bool restartPending_ = false;
    bool finished_ = false;
};

template <class Change, class Then> bool Task::ChangeRecord(Change change, Then then) {
    std::lock_guard lock(records::TaskLock());
    if (control_->StopRequested() || tasks_.Closing()) return false;
    const auto at = records::FindLine(lists_.CurrentList, control_->RecordLine);
    if (!at) return false; // the main window changed or removed the line
    TFileInfo r;
    records::ParseFileLine(lists_.CurrentList[*at], r);
    change(r);
    lists_.CurrentList[*at] = records::FormatFileLine(r);
    control_->RecordLine = lists_.CurrentList[*at];
    then(static_cast<int>(*at));
    return true;
}

bool Task::CreateRecord() {
    std::lock_guard lock(records::TaskLock());
    if (control_->StopRequested() || tasks_.Closing()) return false;
    if (order_.RecordLine.empty()) {
        control_->RecordLine =
            records::NewTaskLine(order_.DisplayName, localFile_, records::fsDownloading, order_.URL,
                                 order_.InfoURL, "", "");
        lists_.CurrentList.push_back(control_->RecordLine);
        port_.AppendCurrentRow();
        port_.UpdateCurrentRow(static_cast<int>(lists_.CurrentList.size() - 1), "");
        port_.ShowFileList(port::FileView::Current);
        return true;
    }
    // A re-download: the main window has reset the record already; it gets
    // the file this task really writes.
    control_->RecordLine = order_.RecordLine;
    const auto at = records::FindLine(lists_.CurrentList, control_->RecordLine);
    if (!at) return true; // gone meanwhile: the download runs, its record updates are skipped
    TFileInfo r;
    records::ParseFileLine(lists_.CurrentList[*at], r);
    if (r.LocalPath != localFile_) {
        r.LocalPath = localFile_;
        r.FileName = records::FileNameOf(localFile_);
        lists_.CurrentList[*at] = records::FormatFileLine(r);
        control_->RecordLine = lists_.CurrentList[*at];
    }
    port_.UpdateCurrentRow(static_cast<int>(*at), "");
    return true;
}

std::string Task::FetchIconFile() {
    if (order_.IconURL.empty() || !fetchIcon_ || !IsHttpAddress(order_.IconURL)) return {};
    const auto body = fetchIcon_(order_.IconURL);
    if (!body || body->empty() || body->size() > kMaxIconBytes) return {};
    const std::string folder = appDir_ + "gameIcons/";
    platform::ForceDirectories(folder);
    const std::string path = folder + IconFileName(order_.IconURL);
    // Icons are an extra: a failed write leaves the record without one.
    return platform::WriteFileAtomically(path, *body) ? path : std::string();
}

void Task::SetUp(TkxDownload& c) {
    c.Set(&DownloadSettings::Accept, "*/*");
    c.AutoChangeProgressBar = false;
    c.AutoCloseLink = true;
    c.Set(&DownloadSettings::Connection, "Keep-Alive");
    c.ErrID = 0;
    c.SetKind(pkDefault);
    c.Set(&DownloadSettings::PostType, "application/x-www-form-urlencoded");
    c.Set(&DownloadSettings::UseCookie, true);
    c.Set(&DownloadSettings::User_Agent, "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)");
    c.Cookies = cookies_.get();
    c.TimerOut = timerOut_;
    ApplyProxyOptions(proxy_, [&](auto field, const auto& value) { c.Set(field, value); });
    c.OnGetData = [this](TkxDownload&) { OnGetData(); };
    c.OnCompleted = [this](TkxDownload&) { Complete(); };
    c.OnError = [this](TkxDownload&, int id, const std::string&) { OnError(id); };
    c.Set(&DownloadSettings::UseReferer, true);
    c.Set(&DownloadSettings::Referer, order_.URL.substr(0, order_.URL.rfind('/') + 1));
}

void Task::Execute(TaskControl& control) {
    control_ = &control;
    order_.Folder = TaskFolder(order_.Folder, appDir_);
    const std::string name = TaskFileName(order_.FileName, order_.URL, std::time(nullptr));
    std::string ownFile;
    if (!order_.RecordLine.empty()) {
        TFileInfo r;
        records::ParseFileLine(order_.RecordLine, r);
        ownFile = r.LocalPath;
    }
    // A re-download goes on from its partial file when that file is marked
    // with what it came from; everything else starts from 0.
    std::optional<PartialMark> mark;
    int64_t resumeAt = 0;
    if (!ownFile.empty() && ownFile == order_.Folder + name) {
        mark = ReadPartialMark(ownFile);
        resumeAt = ResumeOffset(mark, order_.URL, LocalFileSize(ownFile));
    }
    localFile_ = tasks_.ClaimFile(control, order_.Folder, name, ownFile, resumeAt > 0);
    if (localFile_ != ownFile || LocalFileSize(localFile_) != resumeAt) resumeAt = 0;
    if (resumeAt > 0) {
        validator_ = mark->Validator;
        knownLength_ = mark->Length;
        marked_ = *mark;
    } else if (localFile_ == ownFile) {
        ClearPartialMark(localFile_); // the file starts from 0: whatever it said is past
    }
    if (!CreateRecord()) {
        // Stopped before it began: the empty file claimed for it goes too.
        if (localFile_ != ownFile && platform::FileExists(localFile_) &&
            LocalFileSize(localFile_) == 0)
            std::remove(localFile_.c_str());
        return;
    }
    iconPath_ = FetchIconFile();
    if (control.StopRequested()) return;

    platform::MessageLoop& loop = platform::MessageLoop::Current();
    platform::FunctionWindow window(
        [this](platform::UINT msg, platform::WPARAM wParam, platform::LPARAM) {
            if (msg == platform::WM_TIMER && wParam == kRestartTimer) {
                // One-shot; fails only for a timer already gone.
                (void)platform::KillTimer(window_->Handle(), kRestartTimer);
                Restart();
            } else if (msg == kRestartMessage) {
                Restart();
            }
            return platform::LRESULT{0};
        });
    window_ = &window;
    TkxDownload c;
    component_ = &c;
    SetUp(c);
    control.AttachLoop(&loop);
    c.Set(&DownloadSettings::IfRange, validator_);
    c.Set(&DownloadSettings::KnownLength, knownLength_);
    c.StartDownload(order_.URL, localFile_, true, resumeAt);
    loop.Run();
    control.AttachLoop(nullptr);
    c.StopDownload();
    component_ = nullptr;
    window_ = nullptr;
}

void Task::OnGetData() {
    if (finished_) return;
    TkxDownCls* s = component_->Session();
    if (!s) return;
    // The session's own length: the progress display's maximum is no length.
    // An answer that starts the file names what later parts must belong to.
    if (s->RangeStart() == 0) {
        validator_ = s->Validator();
        knownLength_ = s->TotalLength();
        // Kept with the file, so that a later task can still take it up
        // after this one is gone (a crash, a failure).
        const PartialMark mark{order_.URL, knownLength_, validator_};
        if (!validator_.empty() && knownLength_ > 0) {
            if (!(mark == marked_) && WritePartialMark(localFile_, mark)) marked_ = mark;
        } else if (!(marked_ == PartialMark{})) {
            // The file started again with nothing to resume it by: the old
            // mark would let a later task ask for the rest of another file.
            ClearPartialMark(localFile_);
            marked_ = {};
        }
    }
    const int64_t total = s->TotalLength();
    if (total <= 0) return;
    const int64_t position = s->Position();
    if (!sizeReported_) {
        sizeReported_ = true;
        sizeText_ = TaskSizeText(total);
        ChangeRecord(
            [&](TFileInfo& r) {
                r.SizeText = sizeText_;
                r.IconPath = iconPath_;
            },
            [](int) {});
    }
    if (position >= total) {
        Complete();
        return;
    }
    std::string percent = PercentText(position, total);
    // The row changes only when its text does.
    if (percent == lastPercent_) return;
    lastPercent_ = std::move(percent);
    std::lock_guard lock(records::TaskLock());
    if (control_->StopRequested() || tasks_.Closing()) return;
    if (const auto at = records::FindLine(lists_.CurrentList, control_->RecordLine))
        port_.UpdateCurrentRow(static_cast<int>(*at), lastPercent_);
}

void Task::Complete() {
    if (finished_) return;
    TkxDownCls* s = component_->Session();
    const int64_t total = s ? s->TotalLength() : -1;
    // A length never announced is the number of bytes that arrived.
    const int64_t size = total > 0 ? total : (s ? s->Position() : 0);
    // Only the file on disk counts: a file of another size than the one
    // announced is no good, however the bytes came. The length the answer
    // that started the file announced holds for every part after it.
    if (LocalFileSize(localFile_) != size || (knownLength_ > 0 && size != knownLength_)) {
        Fail();
        return;
    }
    finished_ = true;
    ClearPartialMark(localFile_); // nothing left to resume
    sizeText_ = TaskSizeText(size);
    ChangeRecord(
        [&](TFileInfo& r) {
            r.State = records::fsToSend;
            r.SizeText = sizeText_;
            r.IconPath = iconPath_;
            r.DownUrl = order_.URL;
            r.Checked = true;
        },
        [&](int) { port_.EnableTimer(port::WindowTimer::RefreshToSendView, true); });
    Stop();
}

void Task::OnError(int errorId) {
    if (finished_ || restartPending_) return;
    if (IsRecoverableError(errorId) && ++RetryCount <= kMaxRestarts) {
        TkxDownCls* s = component_->Session();
        // Bytes written since this attempt began (a 200 may have started
        // the file again at 0): the link itself works.
        const bool grew = s && s->Position() > s->RangeStart();
        const int delay =
            RestartDelayMs(errorId, RetryCount, s ? s->RetryAfter() : std::nullopt, grew, waits_);
        restartPending_ = true;
        if (delay > 0) {
            // Nothing of this download runs meanwhile: no time-out ticks,
            // no connection is held open at the server.
            component_->StopDownload();
            if (platform::SetTimer(window_->Handle(), kRestartTimer, static_cast<uint32_t>(delay)))
                return;
        }
        // After the handlers that raised this error have returned.
        platform::PostMessage(window_->Handle(), kRestartMessage, 0, 0);
        return;
    }
    Fail();
}

void Task::Restart() {
    restartPending_ = false;
    if (finished_) return;
    component_->StopDownload();
    const int64_t at = LocalFileSize(localFile_);
    // From 0 the next answer names the file anew; a resumed request asks
    // for the rest of the file the bytes on disk came from, and only that.
    component_->Set(&DownloadSettings::IfRange, at > 0 ? validator_ : std::string());
    component_->Set(&DownloadSettings::KnownLength, at > 0 ? knownLength_ : int64_t{-1});
    component_->StartDownload(order_.URL, localFile_, true, at);
}

void Task::Fail() {
    finished_ = true;
    ChangeRecord([](TFileInfo& r) { r.State = records::fsDownloadFailed; },
                 [&](int index) { port_.UpdateCurrentRow(index, ""); });
    component_->StopDownload();
    Stop();
}

void Task::Stop() {
    platform::MessageLoop::Current().Quit();
}

} // namespace

bool IsRecoverableError(int errorId) {
    // A connection that ended early is resumed at once instead of after the
    // time-out it would otherwise wait for.
    // A reset is an early end too; a part that did not fit the file starts
    // the file again.
    return errorId == kErrTimedOut || errorId == kErrConnectionLost || errorId == 500 ||
           errorId == 503 || errorId == platform::WSAENOTSOCK ||
           errorId == platform::WSAETIMEDOUT || errorId == platform::WSAECONNRESET ||
           errorId == kErrResumeMismatch;
}

std::string IconFileName(std::string_view iconUrl) {
    // FNV-1a, 64 bits: stable across runs and builds, unlike std::hash.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : iconUrl) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    std::string_view last = iconUrl.substr(0, iconUrl.find_first_of("?#"));
    last = last.substr(last.rfind('/') == std::string_view::npos ? 0 : last.rfind('/') + 1);
    std::string ext;
    if (const auto dot = last.rfind('.'); dot != std::string_view::npos) {
        const std::string_view e = last.substr(dot + 1);
        bool plain = !e.empty() && e.size() <= 5;
        for (char ch : e)
            plain = plain && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                              (ch >= '0' && ch <= '9'));
        if (plain) ext = "." + platform::LowerCaseAscii(e);
    }
    return hex + ext;
}

std::shared_ptr<TaskControl> TThreadLoad::Start(const TaskEnvironment& env, TaskOrder order) {
    auto task = std::make_shared<Task>(env, std::move(order));
    return env.Tasks->Start([task](TaskControl& control) { task->Execute(control); });
}

} // namespace tumoli::download
