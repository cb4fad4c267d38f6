#pragma once
// Where the portal's links become work, between the browser and the
// ordering logic: Timer2 takes the command links in the order they arrived
// (from a second start, from our own pages' "kestdown:" links and pop-ups),
// link probes (TIENewPage) find out whether an intercepted address is a
// download or a page, Timer10 opens the pages they found as tabs, and the
// windows a link asks for are opened here (the LinkUi of the logic): the
// new-task dialog and the pop-up browser window (which keep the main window
// disabled while they show, see MainWindowGuard).
//
// GUI thread only, except the probes' own threads, which reach it only
// through a mailbox that outlives neither side.

#include "app/link_handler.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

namespace tumoli::shell {

class BrowserProfile;
class PopupCatcher;
class PortalTabs;
class TKestForm;
class TnewDown;
class TnewWeb;

class PortalLinks : public QObject, public app::LinkUi {
    Q_OBJECT
public:
    PortalLinks(TKestForm& form, download::TaskEnvironment& env);
    ~PortalLinks() override;

    // Takes the command links, downloads, pop-ups and intercepted links the
    // browser's pages give.
    void Listen(BrowserProfile& browser, PopupCatcher& popups, PortalTabs& tabs);
    // The secondary windows, made after the main window.
    void AttachWindows(TnewWeb* newWeb, TnewDown* newDown);

    // Timer2: handles the oldest link waiting, and runs again while more wait.
    void HandleNextLink();
    // Timer10: opens the oldest page waiting as a tab, and runs again while
    // more wait.
    void OpenNextTab();
    // TIENewPage: probes the address on a thread of its own; a download is
    // ordered, a page waits for Timer10.
    void Probe(const std::string& url);
    // A download a page started, or a probe found: ordered at once with
    // DefaultDownFlag, else through the dialog.
    void OrderDownload(const std::string& url);
    // A portal details page in the pop-up browser window.
    void ShowDetails(const std::string& url);
    // Probes still running.
    int ProbesRunning() const;

    // app::LinkUi
    void RestoreWindow() override;
    void HidePopupBrowser() override;
    void OpenDownloadDialog(const app::DownloadFields& fields) override;
    void OpenTextDialog(const std::string& text) override;
    void ShowInfoPage(const std::string& url) override;

private:
    struct Mailbox;
    app::LinkHandling Handling();
    // The dialog for a link, or, while "确认" is at work on the last one,
    // once that is done.
    void OpenDialog(std::function<void()> open);

    TKestForm& form_;
    download::TaskEnvironment& env_;
    QPointer<TnewWeb> newWeb_;
    QPointer<TnewDown> newDown_;
    std::shared_ptr<Mailbox> mailbox_;
    std::function<void()> afterConfirm_;
    bool handling_ = false;
};

} // namespace tumoli::shell
