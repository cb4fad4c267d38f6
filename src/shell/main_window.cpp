#include "shell/main_window.h"

#include "app/command_line.h"
#include "app/phone_lock.h"
#include "app/shutdown.h"
#include "app/state.h"
#include "bluetooth/workers/bluetooth_layer.h"
#include "platform/process.h"
#include "service/driver_helper.h"
#include "service/icon_fetch.h"
#include "shell/ad_presenter.h"
#include "shell/bluetooth_page.h"
#include "shell/browser_profile.h"
#include "shell/data_cable_page.h"
#include "shell/file_button_bar.h"
#include "shell/file_drop_target.h"
#include "shell/file_list_menus.h"
#include "shell/file_lists_pane.h"
#include "shell/form_file_info.h"
#include "shell/named_button.h"
#include "shell/new_task_dialog.h"
#include "shell/no_portal_page.h"
#include "shell/phone_panel.h"
#include "shell/phone_transfer.h"
#include "shell/popup_catcher.h"
#include "shell/portal_links.h"
#include "shell/portal_tabs.h"
#include "shell/qt_main_window_port.h"
#include "shell/qt_wait.h"
#include "shell/skinned_frame.h"
#include "shell/title_bar.h"
#include "shell/tray_menu.h"
#include "shell/window_guard.h"
#include "shell/window_lookup.h"
#include "shell/window_names.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <iterator>

namespace tumoli::shell {

namespace {
constexpr int kLeftWidth = 220;
// What the left column spends besides the open list and the phone panel:
// the three list headers, the body's margins and a little air.
constexpr int kListChrome = 80;
} // namespace

TKestForm::TKestForm(app::ProgramState& state, BrowserProfile& browser, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window), state_(state),
      port_(new QtMainWindowPort(*this)), browser_(browser) {
    setObjectName("KestForm");
    setWindowTitle("Tumoli手机平台");
    setMinimumSize(900, 600);
    if (const QScreen* s = QApplication::primaryScreen())
        setMaximumHeight(std::max(600, s->availableGeometry().height() - 30));
    resize(1000, 600);
    setStyleSheet("#KestForm { background: #eaf2fb; }"
                  "QListView { background: white; border: 1px solid #b9cde6; }");

    BuildTaskEnvironment(browser);
    // The pop-ups of every page; details pages are recognised by the
    // portal's host name.
    popups_ = new PopupCatcher(browser.Profile(), PortalDomain(), this);
    links_ = new PortalLinks(*this, env_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    title_ = new TitleBar(this);
    outer->addWidget(title_);
    outer->addWidget(BuildBody(), 1);
    frame_ = new SkinnedFrame(this);
    frame_->AddCaption(title_);
    tray_ = new TrayMenu(this);
    guard_ = new MainWindowGuard(this, tray_);
    ads_ = new AdPresenter(*this);
    OpenInBrowser = [](const std::string& address) { return platform::OpenInBrowser(address); };
    ConnectPanes();
    BuildTimers();
}

TKestForm::~TKestForm() {
    // A remote configuration run still going must never reach the port.
    ads_->Stop();
    delete port_;
}

QWidget* TKestForm::BuildBody() {
    body_ = new QWidget(this);
    body_->setObjectName("Panel12");
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);

    auto* left = new QWidget(body_);
    left->setObjectName("Panel6");
    left->setFixedWidth(kLeftWidth);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    leftColumn_ = column;
    lists_ = new FileListsPane(*state_.Lists, left);
    phone_ = new PhonePanel(browser_.Profile(), popups_, left);
    column->addWidget(lists_);
    column->addWidget(phone_);

    // btn_slide folds the left column away and back.
    auto* slide = NamedButton(body_, "btn_slide", "◀");
    slide->setFixedSize(8, 60);
    slide->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(slide, &QPushButton::clicked, this, [left, slide] {
        left->setVisible(left->isHidden());
        slide->setText(left->isHidden() ? "▶" : "◀");
    });

    auto* right = new QWidget(body_);
    right->setObjectName("Panel7");
    auto* tabColumn = new QVBoxLayout(right);
    tabColumn->setContentsMargins(4, 0, 0, 0);
    tabs_ = new PortalTabs(browser_.Profile(), popups_, QUrl(PortalUrl("/")), right);
    tabColumn->addWidget(tabs_);

    row->addWidget(left);
    row->addWidget(slide, 0, Qt::AlignVCenter);
    row->addWidget(right, 1);
    return body_;
}

void TKestForm::ConnectPanes() {
    connect(title_, &TitleBar::MenuRequested, tray_, &TrayMenu::PopUp);
    connect(title_, &TitleBar::MinimiseRequested, this, [this] { MinimizeToTray(); });
    connect(title_, &TitleBar::MaximiseRequested, frame_, &SkinnedFrame::ToggleMaximized);
    connect(tray_, &TrayMenu::ShowOrHideRequested, this, [this] {
        if (inTray_ || !isVisible())
            RestoreFromTray();
        else
            MinimizeToTray();
    });
    connect(tray_, &TrayMenu::ShowRequested, this, [this] { RestoreFromTray(); });
    connect(tray_, &TrayMenu::DriverSetupRequested, this, [this] { InstallDriver(); });
    connect(tray_, &TrayMenu::ExitRequested, this, [this] { close(); });
    connect(tray_, &TrayMenu::HelpRequested, this,
            [this] { OpenPortalTab("/forumdisplay.php?fid=15"); });
    connect(tray_, &TrayMenu::FeedbackRequested, this, [this] { OpenPortalTab("/feedback.php"); });
    connect(title_, &TitleBar::HelpRequested, tray_, &TrayMenu::HelpRequested);
    connect(title_, &TitleBar::QqGroupRequested, this, [this] {
        links_->ShowInfoPage(PortalUrl("/viewthread.php?tid=166&extra=page%3D1").toStdString());
    });
    connect(title_, &TitleBar::OnlineHelpRequested, this,
            [this] { OpenLink(PortalUrl("/contact.html")); });
    connect(title_, &TitleBar::LinkClicked, this, &TKestForm::OpenLink);
    // F1 works in the main window, not only in the open menu.
    addAction(tray_->HelpAction());

    // The browser's links, pop-ups and downloads become work for the program.
    links_->Listen(browser_, *popups_, *tabs_);
    connect(tabs_, &PortalTabs::ClosePictureClicked, this,
            [this] { SetNamedTimer(port::WindowTimer::CloseActiveTab, 20, true); });
    // The recycle bin shows the resource page; the other pages the to-send
    // list.
    connect(lists_, &FileListsPane::OpenListChanged, this, [this](int list) {
        if (list == 3 && phone_->CurrentPage() != PhonePanel::kResourcePage)
            phone_->ShowPage(PhonePanel::kResourcePage);
    });
    connect(phone_, &PhonePanel::PageShown, this, [this](int page) {
        if (page != PhonePanel::kResourcePage && lists_->OpenList() != 1) lists_->SetOpenList(1);
    });

    // The file actions of the lists and the windows they open.
    menus_ = new FileListMenus(*lists_, env_, this);
    // The button bar over the lists runs the same actions.
    buttonBar_ = new FileButtonBar(*menus_, body_);
    leftColumn_->insertWidget(0, buttonBar_);
    connect(menus_, &FileListMenus::NewDownRequested, this,
            [this] { links_->OpenDownloadDialog({}); });
    connect(menus_, &FileListMenus::InfoPageRequested, this,
            [this](const QString& url) { links_->ShowInfoPage(url.toStdString()); });
    connect(menus_, &FileListMenus::PropertiesRequested, this,
            [this](const records::TFileInfo& record) {
                if (fileInfo_) fileInfo_->ShowRecord(record, x() + 225);
            });
    new FileDropTarget(this, *state_.Lists, *port_);

    // The phone lock follows the settings.
    connect(&phone_->Bluetooth(), &BluetoothPage::LockToggleRequested, this, [this] {
        const auto caption = phone_->Bluetooth().SelectedCaption();
        app::TogglePhoneLock(state_.Settings, caption ? &*caption : nullptr, *port_);
    });

    // Scan and send over Bluetooth.
    transfer_ = new PhoneTransfer(state_, *phone_, *lists_, *port_, this);
    WakeScanWorker = [this] { transfer_->AutoScan(); };

    // The data-cable page copies the to-send list; a mounted volume runs
    // the drive probe.
    phone_->DataCable().Attach(*state_.Lists, *port_, state_.Counters);
    connect(&phone_->DataCable(), &DataCablePage::DeviceArrived, this,
            [this] { SetNamedTimer(port::WindowTimer::ProbeDrives, 2000, true); });
}

void TKestForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The phone panel takes a third of the height, the open list the rest.
    phone_->setFixedHeight(height() / 3);
    lists_->SetRoom(body_->height() - phone_->height() - kListChrome - FileButtonBar::kHeight);
}

void TKestForm::RefreshDevView() {
    const app::Settings& s = state_.Settings;
    phone_->Bluetooth().ShowPhones(state_.Lists->BtDevList,
                                   s.Devlock ? s.DevlockAddress : std::string());
}

void TKestForm::BuildTaskEnvironment(BrowserProfile& browser) {
    env_.Port = port_;
    env_.Lists = state_.Lists;
    env_.Tasks = &state_.Tasks;
    env_.AppDir = state_.AppDir;
    env_.FetchIcon = [](const std::string& url) { return service::FetchIcon(url); };
    env_.Cookies = browser.SharedCookies();
    // The address probe waits with the window's events running, so the
    // window keeps painting while a server is slow to answer.
    env_.Probe.Wait = [](platform::WaitableEvent& done, int timeoutMs) {
        WaitRunningEvents(done, timeoutMs);
    };
}

void TKestForm::AttachWindows(TnewWeb* newWeb, TnewDown* newDown, TFormFileInfo* fileInfo) {
    newDown_ = newDown;
    fileInfo_ = fileInfo;
    links_->AttachWindows(newWeb, newDown);
}

std::vector<std::string> TKestForm::DownloadFolders() const {
    if (newDown_) return newDown_->FolderList();
    return app::SplitDownloadPaths(state_.Settings.DownloadPaths);
}

void TKestForm::OpenPortalTab(const QString& path) {
    RestoreWindow();
    tabs_->OpenTab(QUrl(PortalUrl(path)));
}

// ---------------------------------------------------------------- start-up

QString TKestForm::PortalUrl(const QString& path) const {
    if (state_.PortalHost.empty()) return NoPortalPage().toString();
    return "http://" + QString::fromStdString(state_.PortalHost) + path;
}

void TKestForm::UsePortal(const std::string& host) {
    const bool none = state_.PortalHost.empty();
    state_.PortalHost = host;
    popups_->SetPortalDomain(PortalDomain());
    tabs_->SetHome(QUrl(PortalUrl("/")));
    OpenPortalTab("/");
    OpenSidePage();
    if (none && !host.empty()) StartRemoteConfiguration();
    if (host.empty()) {
        // Nothing to retry and no portal's banners to rotate.
        EnableNamedTimer(port::WindowTimer::RetryRemoteConfig, false);
        EnableNamedTimer(port::WindowTimer::RotateBanners, false);
    }
}

std::string TKestForm::PortalDomain() const {
    return QUrl("http://" + QString::fromStdString(state_.PortalHost)).host().toStdString();
}

void TKestForm::StartScanWorker(bluetooth::BluetoothLayer* layer) {
    transfer_->Attach(layer);
}

void TKestForm::StartRemoteConfiguration() {
    ads_->StartRun();
}

void TKestForm::OpenFirstTab() {
    tabs_->OpenTab(QUrl(PortalUrl("/")));
}

void TKestForm::MarkStartTime() {
    state_.StartTime = std::chrono::steady_clock::now();
}

void TKestForm::PressStartPages() {
    phone_->ShowPage(PhonePanel::kBluetoothPage);
    lists_->SetOpenList(1);
}

void TKestForm::StartDriveProbe() {
    SetNamedTimer(port::WindowTimer::ProbeDrives, 2000, true);
}

void TKestForm::OpenSidePage() {
    phone_->LoadResourcePage(QUrl(PortalUrl("/tumo/resource.html")));
}

// ---------------------------------------------------------------- timers

void TKestForm::BuildTimers() {
    using port::WindowTimer;
    struct TimerSetup {
        WindowTimer timer;
        int interval;
        bool oneShot;
    };
    const TimerSetup timerSetups[] = {
        {WindowTimer::AutoScan, 600000, false},      {WindowTimer::HandleLink, 100, true},
        {WindowTimer::RotateBanners, 12000, false},  {WindowTimer::ProbeDrives, 2000, true},
        {WindowTimer::AnimateScan, 100, false},      {WindowTimer::RetryRemoteConfig, 600000, true},
        {WindowTimer::SwitchToCablePage, 500, true}, {WindowTimer::CloseAfterUpdate, 5000, false},
        {WindowTimer::OpenPendingTab, 20, true},     {WindowTimer::CloseActiveTab, 20, true},
        {WindowTimer::HideHintBar, 30000, true},     {WindowTimer::RefreshToSendView, 100, true}};
    static_assert(std::size(timerSetups) == port::kWindowTimerCount);
    for (const auto& s : timerSetups) {
        auto* t = new QTimer(this);
        t->setObjectName(NameOf(s.timer));
        t->setInterval(s.interval);
        if (s.oneShot)
            connect(t, &QTimer::timeout, t, &QTimer::stop); // disabled by its handler first
    }
    connect(NamedTimer(WindowTimer::HandleLink), &QTimer::timeout, links_,
            &PortalLinks::HandleNextLink);
    connect(NamedTimer(WindowTimer::OpenPendingTab), &QTimer::timeout, links_,
            &PortalLinks::OpenNextTab);
    connect(NamedTimer(WindowTimer::CloseActiveTab), &QTimer::timeout, tabs_,
            &PortalTabs::CloseActiveTab);
    // Timer9 closed the window after the updater started; nothing starts it
    // now (the program ends only when the user asks in the updater's notice),
    // but it keeps its name and duty in the window's table.
    connect(NamedTimer(WindowTimer::CloseAfterUpdate), &QTimer::timeout, this, [this] { close(); });
    connect(NamedTimer(WindowTimer::ProbeDrives), &QTimer::timeout, this,
            [this] { phone_->DataCable().ProbeDrives(); });
    connect(NamedTimer(WindowTimer::HideHintBar), &QTimer::timeout, this,
            [this] { lists_->HideHintBar(); });
    connect(NamedTimer(WindowTimer::RefreshToSendView), &QTimer::timeout, this, [this] {
        QPushButton* banner = title_->Banner(1);
        banner->setText("002");
        lists_->RefreshView(port::FileView::Current);
        banner->setText("003");
    });
    connect(NamedTimer(WindowTimer::RotateBanners), &QTimer::timeout, ads_,
            &AdPresenter::RotateBanners);
    connect(NamedTimer(WindowTimer::RetryRemoteConfig), &QTimer::timeout, ads_,
            &AdPresenter::StartRun);
    connect(NamedTimer(WindowTimer::AutoScan), &QTimer::timeout, this, [this] {
        if (WakeScanWorker) WakeScanWorker();
    });
    connect(NamedTimer(WindowTimer::SwitchToCablePage), &QTimer::timeout, this,
            [this] { transfer_->SwitchPage(); });
    connect(NamedTimer(WindowTimer::AnimateScan), &QTimer::timeout, this,
            [this] { phone_->Bluetooth().NextScanFrame(); });
    NamedTimer(WindowTimer::AnimateScan)->start();
}

QTimer* TKestForm::NamedTimer(port::WindowTimer timer) const {
    return &FindTimer(*this, timer);
}

bool TKestForm::SetNamedTimer(port::WindowTimer timer, int intervalMs, bool enabled) {
    QTimer* t = NamedTimer(timer);
    if (intervalMs <= 0) return false;
    t->setInterval(intervalMs);
    EnableNamedTimer(timer, enabled);
    return true;
}

void TKestForm::EnableNamedTimer(port::WindowTimer timer, bool enabled) {
    QTimer* t = NamedTimer(timer);
    if (enabled)
        t->start();
    else
        t->stop();
}

// ---------------------------------------------------------------- tray and links

void TKestForm::InstallDriver() {
    // Our own helper, run directly: it tells the user what is missing.
    if (!service::StartDriverHelper(state_.ProgramFolder))
        port_->MessageBox(service::kDriverHelperMissing, "Tumoli", port::BoxButtons::Ok);
}

void TKestForm::OpenLink(const QString& link) {
    // Anything but a web address (a file, a command, a bare word) is refused
    // by the opener.
    if (OpenInBrowser) OpenInBrowser(link.toStdString());
}

void TKestForm::MinimizeToTray() {
    restoreMaximized_ = windowState().testFlag(Qt::WindowMaximized);
    // Without a tray a hidden window could never be found again.
    if (!tray_->Available()) {
        if (!isMinimized()) showMinimized();
        return;
    }
    inTray_ = true;
    hide();
}

void TKestForm::RestoreFromTray() {
    inTray_ = false;
    if (restoreMaximized_)
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
}

void TKestForm::RestoreWindow() {
    if (inTray_ || isMinimized()) RestoreFromTray();
}

void TKestForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !closing_ &&
        tray_->Available()) {
        // The state before the minimise says whether it comes back maximised.
        const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        QTimer::singleShot(0, this, [this, old] {
            MinimizeToTray();
            restoreMaximized_ = old.testFlag(Qt::WindowMaximized);
        });
    }
    QWidget::changeEvent(event);
}

void TKestForm::HandOver(const std::string& text, const std::string& sourcePage) {
    if (const auto link = app::ReceivedLink(text)) ReceiveLink(*link, sourcePage);
}

void TKestForm::ReceiveLink(const std::string& link, const std::string& sourcePage) {
    state_.PendingLinks.Push({link, sourcePage});
    SetNamedTimer(port::WindowTimer::HandleLink, 100, true);
}

// ---------------------------------------------------------------- shutdown

void TKestForm::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
    if (OnClosed) OnClosed();
}

bool TKestForm::SaveNow() {
    if (shutDown_) return false;
    const auto hold = state_.AutoSave.HoldWrites();
    return app::SaveState(state_.AppDir, state_.Settings, *state_.Lists, *port_);
}

void TKestForm::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    closing_ = true;
    // Before anything handles events: a copy's end already queued begins no
    // further file, and a question still open (the exit may run inside its
    // loop) goes with the window, not after the lists are saved.
    phone_->DataCable().StopForExit();
    port_->CloseBoxes();
    ads_->Stop();
    app::ShutdownHooks hooks;
    hooks.HideWindow = [this] {
        hide();
        QApplication::processEvents();
    };
    hooks.StopWorkers = [this] {
        // The file being copied to a drive and the file being sent are
        // recorded before the report counts them and the lists are saved.
        phone_->DataCable().FinishForExit();
        if (transfer_->Layer()) transfer_->Layer()->Shutdown();
    };
    hooks.SendReport = SendReport;
    // Nobody is left to tell when a file could not be written; its old copy
    // stays in place, since every file is replaced whole or not at all.
    app::RunShutdown(state_, *port_, hooks);
    tray_->HideIcon();
}

} // namespace tumoli::shell
