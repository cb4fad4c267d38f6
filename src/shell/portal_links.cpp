#include "shell/portal_links.h"

#include "download/tasks/resolve_url.h"
#include "shell/browser_profile.h"
#include "shell/main_window.h"
#include "shell/new_task_dialog.h"
#include "shell/popup_browser.h"
#include "shell/popup_catcher.h"
#include "shell/portal_tabs.h"

#include <QUrl>
#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tumoli::shell {

// What a probe's thread holds of the links: work for the GUI thread is
// posted only while the links still exist.
struct PortalLinks::Mailbox {
    std::mutex mutex;
    PortalLinks* owner = nullptr;
    std::atomic<int> running{0};

    void Post(std::function<void(PortalLinks&)> work) {
        std::lock_guard lock(mutex);
        if (!owner) return;
        // A queued call to an object that is deleted meanwhile is dropped.
        QMetaObject::invokeMethod(
            owner, [self = owner, work = std::move(work)] { work(*self); }, Qt::QueuedConnection);
    }
};

PortalLinks::PortalLinks(TKestForm& form, download::TaskEnvironment& env)
    : QObject(&form), form_(form), env_(env), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->owner = this;
}

PortalLinks::~PortalLinks() {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->owner = nullptr;
}

void PortalLinks::Listen(BrowserProfile& browser, PopupCatcher& popups, PortalTabs& tabs) {
    // A link opened in a page, or in a pop-up, takes a second start's road.
    const auto handOver = [this](const QString& link, const QString& source) {
        form_.HandOver("1" + link.toStdString(), source.toStdString());
    };
    connect(&browser, &BrowserProfile::CommandLink, this, handOver);
    connect(&popups, &PopupCatcher::HandOver, this, handOver);
    connect(&browser, &BrowserProfile::DownloadAsked, this,
            [this](const QString& url) { OrderDownload(url.toStdString()); });
    connect(&popups, &PopupCatcher::ShowDetails, this,
            [this](const QString& url) { ShowDetails(url.toStdString()); });
    const auto probe = [this](const QString& url) { Probe(url.toStdString()); };
    connect(&popups, &PopupCatcher::Probe, this, probe);
    connect(&tabs, &PortalTabs::ProbeRequested, this, probe);
}

void PortalLinks::AttachWindows(TnewWeb* newWeb, TnewDown* newDown) {
    newWeb_ = newWeb;
    newDown_ = newDown;
    if (!newDown) return;
    connect(newDown, &TnewDown::ConfirmDone, this, [this] {
        if (auto open = std::exchange(afterConfirm_, nullptr)) OpenDialog(std::move(open));
    });
}

app::LinkHandling PortalLinks::Handling() {
    const app::ProgramState& state = form_.State();
    app::LinkHandling h;
    h.Env = &env_;
    h.Settings.DefaultDownFlag = state.Settings.DefaultDownFlag;
    h.Settings.DefaultTextType = state.Settings.DefaultTextType;
    h.Settings.PortalHost = state.PortalHost;
    h.DefaultDownPath = state.Settings.DefaultDownPath;
    h.Ui = this;
    return h;
}

void PortalLinks::HandleNextLink() {
    // The address probe keeps the window's events running: a tick that comes
    // meanwhile leaves the next link to the one still at work.
    if (handling_) return;
    auto link = form_.State().PendingLinks.Pop();
    if (!link) return;
    handling_ = true;
    app::HandlePendingLink(*link, Handling());
    handling_ = false;
    if (!form_.State().PendingLinks.Empty())
        form_.SetNamedTimer(port::WindowTimer::HandleLink, 100, true);
}

void PortalLinks::OpenNextTab() {
    if (auto url = form_.State().PendingTabs.Pop())
        form_.Tabs().OpenTab(QUrl(QString::fromStdString(*url)));
    if (!form_.State().PendingTabs.Empty())
        form_.SetNamedTimer(port::WindowTimer::OpenPendingTab, 20, true);
}

void PortalLinks::Probe(const std::string& url) {
    // Only the probe runs on the thread; it waits on its own loop, so it is
    // given the time-outs and not the GUI's wait.
    download::ProbeOptions options = env_.Probe;
    options.Wait = nullptr;
    auto box = mailbox_;
    ++box->running;
    try {
        std::thread([box, url, options] {
            const app::ProbedPage page = app::ProbeNewPage(
                url, [&](const std::string& u) { return download::ResolveUrl(u, options); });
            box->Post([page](PortalLinks& self) {
                if (page.Download) {
                    self.OrderDownload(page.Url);
                    return;
                }
                self.form_.State().PendingTabs.Push(page.Url);
                self.form_.SetNamedTimer(port::WindowTimer::OpenPendingTab, 20, true);
            });
            --box->running;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the click does nothing, as a failed probe would.
        --box->running;
    }
}

int PortalLinks::ProbesRunning() const {
    return mailbox_->running;
}

void PortalLinks::OrderDownload(const std::string& url) {
    app::HandleProbedDownload(url, Handling());
}

void PortalLinks::ShowDetails(const std::string& url) {
    ShowInfoPage(url);
}

// ---------------------------------------------------------------- LinkUi

void PortalLinks::RestoreWindow() {
    form_.RestoreWindow();
}

void PortalLinks::HidePopupBrowser() {
    if (newWeb_ && newWeb_->isVisible()) newWeb_->hide();
}

void PortalLinks::OpenDownloadDialog(const app::DownloadFields& fields) {
    OpenDialog([this, fields] { newDown_->OpenAddress(fields); });
}

void PortalLinks::OpenTextDialog(const std::string& text) {
    OpenDialog([this, text] { newDown_->OpenText(QString::fromStdString(text)); });
}

void PortalLinks::OpenDialog(std::function<void()> open) {
    if (!newDown_) return;
    // Filled in now, the dialog would lose the link as "确认" closes it:
    // it opens once that is done, as if the link had come a moment later.
    if (newDown_->Confirming()) {
        afterConfirm_ = std::move(open);
        return;
    }
    open();
}

void PortalLinks::ShowInfoPage(const std::string& url) {
    if (!newWeb_) return;
    newWeb_->ShowPage(QUrl(QString::fromStdString(url)), &form_);
}

} // namespace tumoli::shell
