#include "shell/ad_presenter.h"

#include "platform/file_io.h"
#include "service/update_check.h"
#include "shell/ad_window.h"
#include "shell/banner_picture.h"
#include "shell/main_window.h"
#include "shell/new_task_dialog.h"
#include "shell/qt_main_window_port.h"
#include "shell/title_bar.h"

#include <QLabel>
#include <QPushButton>

namespace tumoli::shell {

namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

AdPresenter::AdPresenter(TKestForm& form) : QObject(&form), form_(form) {
    form_.Port().OnRemoteConfig = [this](const port::RemoteConfig& c) { Receive(c); };
}

AdPresenter::~AdPresenter() {
    Stop();
}

void AdPresenter::AttachWindows(TadWindow* adWindow, TnewDown* newDown) {
    adWindow_ = adWindow;
    newDown_ = newDown;
    if (newDown_) newDown_->SetBanners(state_.NewTaskBanners);
}

void AdPresenter::StartRun() {
    const app::ProgramState& s = form_.State();
    // No portal, no configuration: an empty host would make "config" the
    // host name, and whoever answers for it would offer versions and ads.
    if (stopped_ || s.PortalHost.empty()) return;
    setup_.PortalHost = s.PortalHost;
    setup_.AppDir = s.AppDir;
    setup_.ProgramFolder = s.ProgramFolder;
    setup_.CheckForUpdate = s.CheckForUpdate;
    setup_.OfferedVersion = s.Settings.OfferedVersion;
    // A run hands its value over just before it ends, so the one before
    // has finished by now (or is told to stop and waited for, briefly).
    run_.reset();
    run_ = std::make_unique<service::TAdLoad>(setup_, form_.Port());
    ++runsStarted_;
}

void AdPresenter::Receive(const port::RemoteConfig& config) {
    // A run that ended after the portal was cleared arms no timer.
    if (stopped_ || form_.State().PortalHost.empty()) return;
    service::MergeRemoteConfig(state_, config);
    // Told once; Config.ini keeps it for the next start.
    if (const auto offered = service::VersionOffered(config))
        form_.State().Settings.OfferedVersion = *offered;
    TitleBar& title = form_.Title();
    // Only the buttons this run names change: what another part of the
    // program wrote on the others stays.
    for (const port::BannerText& named : config.Banners) {
        if (named.Number < 1 || named.Number > TitleBar::kBanners) continue;
        const service::BannerSlot& slot = state_.Banners[static_cast<size_t>(named.Number - 1)];
        title.SetBanner(named.Number, Q(slot.Caption), Q(slot.Hint));
    }
    if (newDown_) newDown_->SetBanners(state_.NewTaskBanners);
    service::StartTimersAfterRun(config, form_.Port());
}

void AdPresenter::RotateBanners() {
    const service::Timer4Step step =
        service::RunTimer4(state_, [](const std::string& f) { return platform::FileExists(f); });
    TitleBar& title = form_.Title();
    BannerPicture* flash = title.FlashBanner();
    if (step.HideFlash) flash->hide();
    if (!step.PlayFile.empty()) {
        std::string link;
        for (const auto& b : state_.MainBanners)
            if (b.File == step.PlayFile) link = b.Link;
        // A file that cannot be shown counts as missing: what showed stays.
        if (flash->Play(Q(step.PlayFile), Q(link))) {
            flash->show();
            title.Picture()->hide();
        }
    }
    if (step.ShowPopup && adWindow_) {
        adWindow_->ShowAd(Q(step.PopupText), Q(state_.PopupLink));
        // The main window comes forward with the ad, unless it sits in the
        // tray: then the ad shows alone.
        if (!form_.InTray()) {
            form_.RestoreWindow();
            form_.raise();
            form_.activateWindow();
        }
    }
    title.RevealBanners();
}

void AdPresenter::Stop() {
    stopped_ = true;
    if (run_) run_->Abort();
}

} // namespace tumoli::shell
