/*
 * Turns a planned link into actions. PlanLink decides the step, and HandlePendingLink carries it
 * out. Downloads pass through Resolve and then StartDownload, which either queues the task
 * directly or opens the dialog. File links are filtered, optionally confirmed, and then listed
 * under TaskLock.
 */
#include "app/link_handler.h"

#include "download/tasks/add_download_task.h"
#include "download/tasks/download_suffixes.h"
#include "download/tasks/file_naming.h"
#include "download/tasks/resolve_url.h"
#include "download/tasks/text_note.h"
#include "platform/file_io.h"
#include "records/locks.h"

#include <sys/stat.h>

namespace tumoli::app {

namespace {

std::string Resolve(const LinkHandling& h, const std::string& url) {
    // Without a custom probe, Env must be set, because its Probe options are read.
    return h.Resolve ? h.Resolve(url) : download::ResolveUrl(url, h.Env->Probe);
}

// A download of `fields` as Timer2 starts it: directly, or through the dialog.
void StartDownload(const DownloadFields& fields, bool direct, const LinkHandling& h) {
    // The popup browser is hidden on both paths, before the dialog opens or the task is queued.
    h.Ui->HidePopupBrowser();
    if (!direct) {
        h.Ui->OpenDownloadDialog(fields);
        return;
    }
    download::DownloadRequest request;
    request.URL = fields.Url;
    request.Folder = DirectDownloadFolder(h.DefaultDownPath, h.Env->AppDir);
    request.FileName = download::UrlFileName(fields.Url);
    request.IconURL = fields.IconUrl;
    request.InfoURL = fields.InfoUrl;
    request.DisplayName = fields.Name;
    download::AddDownloadTaskDirect(*h.Env, request);
}

// Only regular files, and missing ones (listed as invalid): never a folder,
// a device or a pipe a web page names.
bool MayList(const std::string& path) {
    struct stat st {};
    // A path that stat cannot read counts as missing and is listed. stat follows links, so a link
    // to a regular file is also listed.
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

void AddFiles(const LinkPlan& plan, const LinkHandling& h) {
    std::vector<std::string> files;
    for (const auto& path : plan.Files)
        if (MayList(path)) files.push_back(path);
    // With no acceptable paths, the user is not asked at all.
    if (files.empty()) return;
    // Asked with no lock held: the answer waits for the user.
    if (plan.AskFirst &&
        h.Env->Port->MessageBox(AddFilesQuestion(files.size()), download::kCaptionNotice,
                                port::BoxButtons::YesNo) != port::BoxAnswer::Yes)
        return;
    std::lock_guard lock(records::TaskLock());
    for (const auto& path : files)
        h.Env->Lists->AddLocalFile(path, records::fsToSend);
    // The view is refreshed while TaskLock is still held.
    h.Env->Port->RefreshCurrentView();
}

} // namespace

std::string DirectDownloadFolder(const std::string& defaultDownPath, const std::string& appDir) {
    if (!defaultDownPath.empty() && platform::DirectoryExists(defaultDownPath))
        return defaultDownPath.back() == '/' ? defaultDownPath : defaultDownPath + "/";
    // appDir is joined as it stands, so it must end with '/'.
    return appDir + "downloads/";
}

void HandlePendingLink(const PendingLink& link, const LinkHandling& h) {
    // The window is restored even when the plan turns out to be Nothing.
    h.Ui->RestoreWindow();
    const LinkPlan plan = PlanLink(link, h.Settings);
    switch (plan.Step) {
    case LinkStep::Nothing:
        break;
    case LinkStep::Download: {
        DownloadFields fields = plan.Fields;
        // Only the address is resolved; the copied name, icon and info fields are kept as given.
        fields.Url = Resolve(h, fields.Url);
        StartDownload(fields, plan.Direct, h);
        break;
    }
    case LinkStep::AddFiles:
        AddFiles(plan, h);
        break;
    case LinkStep::Text:
        if (plan.Direct)
            download::AddTextNote(*h.Env, plan.PlainText, "", plan.Text);
        else
            h.Ui->OpenTextDialog(plan.Text);
        break;
    case LinkStep::Info:
        // An empty InfoPage means PlanLink rejected an address that was not a web address.
        if (!plan.InfoPage.empty()) h.Ui->ShowInfoPage(plan.InfoPage);
        break;
    }
}

ProbedPage ProbeNewPage(const std::string& url,
                        const std::function<std::string(const std::string&)>& resolve) {
    const bool suffix = download::EndsWithDownloadSuffix(url);
    // An address that already ends in a download suffix is not probed; resolve is called only for
    // the others.
    return ClassifyProbedPage(url, suffix ? std::string() : resolve(url));
}

void HandleProbedDownload(const std::string& url, const LinkHandling& h) {
    // Only the address is filled in; the info, name and icon fields stay empty.
    StartDownload(DownloadFields{url, {}, {}, {}}, h.Settings.DefaultDownFlag, h);
}

} // namespace tumoli::app
