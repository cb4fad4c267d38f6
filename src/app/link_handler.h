#pragma once
// Carrying out a command link (Timer2) and a probed link (the link probe's
// thread, then Timer10 or the GUI thread): downloads and notes start through
// the ordering operations, local files are listed, and what needs a window
// is asked of the LinkUi the shell implements. Called on the GUI thread,
// except ProbeNewPage, which runs on the probe's own thread.

#include "app/link_rules.h"
#include "download/tasks/task_environment.h"

#include <functional>
#include <string>

namespace tumoli::app {

// The windows a link may open; the shell implements it, tests record it.
class LinkUi {
public:
    virtual ~LinkUi() = default;
    // The main window comes back from the tray when it sits there.
    virtual void RestoreWindow() = 0;
    // The pop-up browser window hides when it is visible.
    virtual void HidePopupBrowser() = 0;
    // The new-task dialog on its address page with these fields, focused;
    // the main window is disabled until the dialog closes.
    virtual void OpenDownloadDialog(const DownloadFields& fields) = 0;
    // The new-task dialog on its text page with the text.
    virtual void OpenTextDialog(const std::string& text) = 0;
    // The pop-up browser window shows the page; the main window is disabled.
    virtual void ShowInfoPage(const std::string& url) = 0;
};

struct LinkHandling {
    download::TaskEnvironment* Env = nullptr;
    LinkSettings Settings;
    std::string DefaultDownPath;
    // The address probe; empty: ResolveUrl with the environment's options.
    std::function<std::string(const std::string&)> Resolve;
    LinkUi* Ui = nullptr;
};

// The folder of a direct download: DefaultDownPath when that folder exists,
// else AppDir + "downloads/".
std::string DirectDownloadFolder(const std::string& defaultDownPath, const std::string& appDir);

// Timer2's work for one link.
void HandlePendingLink(const PendingLink& link, const LinkHandling& handling);

// The link probe, on its own thread: a download or a page to open.
ProbedPage ProbeNewPage(const std::string& url,
                        const std::function<std::string(const std::string&)>& resolve);

// A probed download, on the GUI thread: started at once with DefaultDownFlag,
// else the new-task dialog with only the address filled in.
void HandleProbedDownload(const std::string& url, const LinkHandling& handling);

} // namespace tumoli::app
