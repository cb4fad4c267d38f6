/*
 * Builds the main window and carries its behaviour. On the left are three file lists, of which
 * only one is open at a time, an optional hint bar, and a device panel with three stacked pages.
 * On the right is a tab widget of web views on the portal. Reads of the shared ProgramState lists
 * happen under records::TaskLock, and model changes under records::ViewLock, always taken in that
 * order. Named QTimers kept in a hash let other code start and stop behaviour by name. closing_
 * makes sure the shutdown sequence runs once and stops minimise-to-tray during it.
 */
#include "shell/kest_form.h"

#include "app/shutdown.h"
#include "records/locks.h"
#include "shell/file_row_delegate.h"
#include "shell/named_button.h"
#include "shell/qt_main_window_port.h"
#include "shell/skinned_frame.h"
#include "shell/title_bar.h"
#include "shell/tray_menu.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <mutex>

namespace tumoli::shell {

using port::FileView;

namespace {
// Height of each list's header button.
constexpr int kListHeader = 20;
constexpr int kLeftWidth = 220;
// Indexed by list number minus one: Current, History, Huishou, the same order as the views array
// in BuildLeft.
const char* kListButtonNames[] = {"btn_current", "btn_history", "btn_huishou"};
const char* kListViewNames[] = {"lv_currentFileList", "lv_historyFileList", "lv_huishouFilelist"};

// The phone list's four pictures: phone, network access point, computer,
// and anything else (which also marks the locked phone).
QIcon PhoneIcon(int index) {
    static const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_DriveCDIcon, QStyle::SP_DriveNetIcon, QStyle::SP_ComputerIcon,
        QStyle::SP_DialogApplyButton};
    // Any index outside 0..3 falls back to the fourth picture; for example, -1 or 7 both give
    // SP_DialogApplyButton.
    return QApplication::style()->standardIcon(pictures[index >= 0 && index < 4 ? index : 3]);
}
} // namespace

// port_ is built here with new and deleted in the destructor. ConnectWindowPanes runs only after
// title_, frame_ and tray_ all exist, since it connects to each of them.
TKestForm::TKestForm(app::ProgramState& state, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window), state_(state),
      port_(new QtMainWindowPort(*this)) {
    setObjectName("KestForm");
    setWindowTitle("Tumoli手机平台");
    setMinimumSize(900, 600);
    // Leaves 30 px of the screen's available height but never goes below the 600 px minimum; for
    // example, 1040 available gives 1010, and 600 available gives 600.
    if (const QScreen* s = QApplication::primaryScreen())
        setMaximumHeight(std::max(600, s->availableGeometry().height() - 30));
    resize(1000, 600);
    setStyleSheet(
        "#KestForm { background: #eaf2fb; }"
        "QPushButton[listHeader=\"true\"] { text-align: left; padding-left: 6px; border: 1px solid "
        "#9cbbe0;"
        "  background: #dbe8f7; color: black; }"
        "QPushButton[listHeader=\"true\"][open=\"true\"] { background: #2f78c4; color: white; }"
        "#pnl_hint { background: #fff7d6; border: 1px solid #e0c96b; }"
        "QListView { background: white; border: 1px solid #b9cde6; }");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    title_ = new TitleBar(this);
    outer->addWidget(title_);
    auto* body = new QWidget(this);
    body->setObjectName("Panel12");
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    left_ = new QWidget(body);
    left_->setObjectName("Panel6");
    left_->setFixedWidth(kLeftWidth);
    BuildLeft(left_);
    auto* slide = NamedButton(body, "btn_slide", "◀");
    slide->setFixedWidth(8);
    slide->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide->setFixedHeight(60);
    // Collapsing hides the whole left column; the arrow flips to show which way the next click
    // goes.
    connect(slide, &QPushButton::clicked, this, [this, slide] {
        collapsed_ = !collapsed_;
        left_->setVisible(!collapsed_);
        slide->setText(collapsed_ ? "▶" : "◀");
    });
    auto* right = new QWidget(body);
    right->setObjectName("Panel7");
    BuildRight(right);
    row->addWidget(left_);
    row->addWidget(slide, 0, Qt::AlignVCenter);
    row->addWidget(right, 1);
    outer->addWidget(body, 1);
    frame_ = new SkinnedFrame(this);
    frame_->AddCaption(title_);
    tray_ = new TrayMenu(this);
    ConnectWindowPanes();
    BuildTimers();
}

// port_ was created with new in the constructor, so it is released here explicitly.
TKestForm::~TKestForm() {
    delete port_;
}

// ---------------------------------------------------------------- layout

void TKestForm::BuildLeft(QWidget* left) {
    auto* v = new QVBoxLayout(left);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // views[i] pairs with kListButtonNames[i] and kListViewNames[i]; header button i opens list i
    // + 1.
    static const FileView views[] = {FileView::Current, FileView::History, FileView::Huishou};
    for (int i = 0; i < 3; ++i) {
        listButtons_[i] = NamedButton(left, kListButtonNames[i],
                                      QString::fromStdString(records::HeaderCaption(views[i], 0)));
        listButtons_[i]->setProperty("listHeader", true);
        listButtons_[i]->setFixedHeight(kListHeader);
        connect(listButtons_[i], &QPushButton::clicked, this, [this, i] { SetOpenList(i + 1); });
        models_[i] = new FileListModel(views[i], this);
        listViews_[i] = new QListView(left);
        listViews_[i]->setObjectName(kListViewNames[i]);
        listViews_[i]->setModel(models_[i]);
        listViews_[i]->setItemDelegate(new FileRowDelegate(false, listViews_[i]));
        // Lets the user pick several rows with Shift or Ctrl.
        listViews_[i]->setSelectionMode(QAbstractItemView::ExtendedSelection);
        listViews_[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        listViews_[i]->setUniformItemSizes(true);
        v->addWidget(listButtons_[i]);
        v->addWidget(listViews_[i]);
        // The hint bar is built once, during the first pass, and inserted at position 0 above the
        // first header. It stays hidden until ShowHintBar.
        if (i == 0) {
            pnlHint_ = new QWidget(left);
            pnlHint_->setObjectName("pnl_hint");
            pnlHint_->setFixedHeight(20);
            auto* h = new QHBoxLayout(pnlHint_);
            h->setContentsMargins(4, 0, 2, 0);
            hintLabel_ = new QLabel(pnlHint_);
            hintLabel_->setObjectName("lb_hint");
            auto* close = NamedButton(pnlHint_, "RzBmpButton1", "×");
            close->setFixedSize(12, 12);
            connect(close, &QPushButton::clicked, this, [this] { HideHintBar(); });
            h->addWidget(hintLabel_, 1);
            h->addWidget(close);
            pnlHint_->hide();
            v->insertWidget(0, pnlHint_);
        }
    }
    // Added last. resizeEvent sets its height to a third of the window height.
    pnlDev_ = BuildDevPanel();
    v->addWidget(pnlDev_);
}

QWidget* TKestForm::BuildDevPanel() {
    auto* panel = new QWidget(left_);
    panel->setObjectName("pnl_dev");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 4, 0, 0);
    v->setSpacing(2);
    auto* pages = new QHBoxLayout();
    pages->setSpacing(2);
    const char* names[] = {"btn_bluetooth", "btn_dataline", "btn_resource"};
    const char* captions[] = {"蓝牙下载", "数据线下载", "::资源"};
    // Checkable, auto-exclusive buttons act as tabs. Their indexes 0..2 match the order in which
    // the pages are added to devPages_ further down.
    for (int i = 0; i < 3; ++i) {
        auto* b = NamedButton(panel, names[i], captions[i]);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        connect(b, &QPushButton::clicked, this, [this, i] { ShowTransferPage(i); });
        pages->addWidget(b);
    }
    v->addLayout(pages);
    devPages_ = new QStackedWidget(panel);
    devPages_->setObjectName("RzPageControl2");

    auto* bt = new QWidget(devPages_);
    bt->setObjectName("ts_bluetooth");
    auto* btv = new QVBoxLayout(bt);
    btv->setContentsMargins(0, 0, 0, 0);
    devList_ = new QListView(bt);
    devList_->setObjectName("lv_BtDev");
    devList_->setModel(new QStandardItemModel(devList_));
    devList_->setItemDelegate(new FileRowDelegate(true, devList_));
    btv->addWidget(devList_, 1);
    auto* bar = new QHBoxLayout();
    auto* scanPicture = new QLabel(bt);
    scanPicture->setObjectName("Image34");
    scanPicture->setFixedSize(24, 24);
    scanPicture->hide();
    auto* status = NamedButton(bt, "btn_Devstatus", "扫描中");
    status->setFlat(true);
    auto* lock = new QCheckBox("锁定手机", bt);
    lock->setObjectName("cb_lockDev");
    lock->setEnabled(false);
    auto* lockLabel = new QLabel(bt);
    lockLabel->setObjectName("lb_lockDev");
    lockLabel->hide();
    auto* progress = new QProgressBar(bt);
    progress->setObjectName("RzProgressBar1");
    progress->hide();
    auto* scan = NamedButton(bt, "btn_devScan", "扫 描", "扫描周围的蓝牙设备");
    auto* send = NamedButton(bt, "btn_devsend", "发 送", "将待发送文件发送到选择的手机中");
    scan->setFixedWidth(44);
    send->setFixedWidth(44);
    status->setFixedWidth(40);
    // Scan, send and the lock box all start disabled.
    scan->setEnabled(false);
    send->setEnabled(false);
    bar->setSpacing(2);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(scanPicture);
    bar->addWidget(status);
    bar->addWidget(lock);
    bar->addStretch(1);
    bar->addWidget(scan);
    bar->addWidget(send);
    btv->addLayout(bar);
    btv->addWidget(lockLabel);
    btv->addWidget(progress);

    auto* cable = new QWidget(devPages_);
    cable->setObjectName("ts_dataline");
    auto* cv = new QVBoxLayout(cable);
    cv->setContentsMargins(0, 0, 0, 0);
    auto* tree = new QTreeView(cable);
    tree->setObjectName("RzShellTree1");
    auto* fsModel = new QFileSystemModel(tree);
    // Lists directories only, without the . and .. entries.
    fsModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    fsModel->setRootPath("/");
    tree->setModel(fsModel);
    // Hides the size, type and date columns, leaving only the name.
    for (int c = 1; c < 4; ++c)
        tree->hideColumn(c);
    tree->setHeaderHidden(true);
    cv->addWidget(tree, 1);
    auto* drives = new QComboBox(cable);
    drives->setObjectName("RzDriveComboBox1");
    cv->addWidget(drives);
    auto* cbar = new QHBoxLayout();
    cbar->addStretch(1);
    cbar->addWidget(NamedButton(cable, "btn_usbNewFolder", "新建", "新建文件夹"));
    cbar->addWidget(NamedButton(cable, "btn_usbSend", "发送"));
    cv->addLayout(cbar);

    auto* resource = new QWidget(devPages_);
    resource->setObjectName("ts_resource");
    auto* rv = new QVBoxLayout(resource);
    rv->setContentsMargins(0, 0, 0, 0);
    sideBrowser_ = new QWebEngineView(resource);
    sideBrowser_->setObjectName("WebBrowser1");
    sideBrowser_->setContextMenuPolicy(Qt::NoContextMenu);
    rv->addWidget(sideBrowser_);

    // This order sets the page indexes that ShowTransferPage uses: 0 Bluetooth, 1 cable, 2
    // resource.
    devPages_->addWidget(bt);
    devPages_->addWidget(cable);
    devPages_->addWidget(resource);
    v->addWidget(devPages_, 1);
    return panel;
}

void TKestForm::BuildRight(QWidget* right) {
    auto* v = new QVBoxLayout(right);
    v->setContentsMargins(4, 0, 0, 0);
    tabs_ = new QTabWidget(right);
    tabs_->setObjectName("RZPageControl1");
    tabs_->setTabsClosable(true);
    tabs_->setFocusPolicy(Qt::NoFocus);
    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
        // The only tab stays and goes home instead.
        if (tabs_->count() == 1) {
            if (auto* view = qobject_cast<QWebEngineView*>(tabs_->widget(0)))
                view->load(QUrl(PortalUrl("/")));
            return;
        }
        // removeTab only detaches the view; deleteLater frees it once control returns to the event
        // loop.
        tabs_->widget(index)->deleteLater();
        tabs_->removeTab(index);
    });
    v->addWidget(tabs_);
}

void TKestForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Guards events that arrive before the device panel exists. For example, a 600 px tall window
    // gives the panel 200 px.
    if (pnlDev_) pnlDev_->setFixedHeight(height() / 3);
    // The open list's height depends on the device panel's height, so it is recomputed after each
    // resize.
    SetOpenList(openList_);
}

void TKestForm::ConnectWindowPanes() {
    connect(title_, &TitleBar::MenuRequested, tray_, &TrayMenu::PopUp);
    connect(title_, &TitleBar::MinimiseRequested, this, [this] { MinimizeToTray(); });
    connect(title_, &TitleBar::MaximiseRequested, frame_, &SkinnedFrame::ToggleMaximized);
    connect(tray_, &TrayMenu::ShowOrHideRequested, this, [this] {
        // Restores when the window is in the tray or hidden; otherwise sends it to the tray.
        if (inTray_ || !isVisible())
            RestoreFromTray();
        else
            MinimizeToTray();
    });
    connect(tray_, &TrayMenu::ShowRequested, this, [this] { RestoreFromTray(); });
    connect(tray_, &TrayMenu::DriverSetupRequested, this, [this] { InstallDriver(); });
    connect(tray_, &TrayMenu::ExitRequested, this, [this] { close(); });
}

// ---------------------------------------------------------------- lists

FileListModel& TKestForm::Model(FileView view) {
    // Returns the right model only when FileView's values are 0, 1 and 2 in the order of the views
    // array in BuildLeft.
    return *models_[static_cast<int>(view)];
}

void TKestForm::SetOpenList(int list) {
    // Numbers outside 1..3 are ignored and leave openList_ unchanged.
    if (list < 1 || list > 3) return;
    openList_ = list;
    auto* panel12 = findChild<QWidget*>("Panel12");
    // Worked example: body 560 px, device panel 200 px, hint bar hidden gives 560 - 200 - 80 = 280
    // px for the open list. A negative result is clamped to 0.
    const int available = (panel12 ? panel12->height() : height() - TitleBar::kHeight) -
                          (pnlDev_ ? pnlDev_->height() : 0) - 80 -
                          (pnlHint_ && pnlHint_->isVisible() ? pnlHint_->height() : 0);
    for (int i = 0; i < 3; ++i) {
        const bool open = i + 1 == list;
        listViews_[i]->setFixedHeight(open ? std::max(0, available) : 0);
        listViews_[i]->setVisible(open);
        listButtons_[i]->setProperty("open", open);
        // Changing a dynamic property does not restyle a widget by itself; unpolish followed by
        // polish reapplies the [open="true"] rule.
        listButtons_[i]->style()->unpolish(listButtons_[i]);
        listButtons_[i]->style()->polish(listButtons_[i]);
    }
    // Opening the third list switches the device panel to the resource page. ShowTransferPage(2)
    // does not call back here, so there is no loop.
    if (list == 3 && transferPage_ != 2) ShowTransferPage(2);
}

void TKestForm::SetHeaderCaptions() {
    // Takes only TaskLock, because it reads just the list sizes.
    std::lock_guard task(records::TaskLock());
    const records::FileLists& l = *state_.Lists;
    listButtons_[0]->setText(
        QString::fromStdString(records::HeaderCaption(FileView::Current, l.CurrentList.size())));
    listButtons_[1]->setText(
        QString::fromStdString(records::HeaderCaption(FileView::History, l.HistoryList.size())));
    listButtons_[2]->setText(
        QString::fromStdString(records::HeaderCaption(FileView::Huishou, l.HuishouList.size())));
}

void TKestForm::RefreshView(FileView view) {
    {
        // TaskLock before ViewLock, the same order as UpdateCurrentRow.
        std::lock_guard task(records::TaskLock());
        std::lock_guard viewLock(records::ViewLock());
        const records::FileLists& l = *state_.Lists;
        const records::TextList& lines = view == FileView::Current   ? l.CurrentList
                                         : view == FileView::History ? l.HistoryList
                                                                     : l.HuishouList;
        Model(view).Rebuild(lines);
    }
    // Called after the block has released both locks, because it takes TaskLock again itself.
    SetHeaderCaptions();
}

void TKestForm::UpdateCurrentRow(int index, const std::string& progressText) {
    {
        std::lock_guard task(records::TaskLock());
        std::lock_guard viewLock(records::ViewLock());
        const auto& lines = state_.Lists->CurrentList;
        // An index outside the current list is skipped silently, but the captions are still
        // refreshed.
        if (index >= 0 && index < static_cast<int>(lines.size()))
            Model(FileView::Current)
                .UpdateRow(index, lines[static_cast<size_t>(index)], progressText);
    }
    SetHeaderCaptions();
}

void TKestForm::DeleteRow(FileView view, int index) {
    {
        // Only the model changes here, so only ViewLock is taken.
        std::lock_guard viewLock(records::ViewLock());
        Model(view).DeleteRow(index);
    }
    SetHeaderCaptions();
}

void TKestForm::ClearView(FileView view) {
    std::lock_guard viewLock(records::ViewLock());
    Model(view).Clear();
}

void TKestForm::RefreshDevView() {
    auto* model = static_cast<QStandardItemModel*>(devList_->model());
    // The model is emptied before TaskLock is taken; rows are rebuilt from BtDevList under the
    // lock.
    model->clear();
    std::lock_guard task(records::TaskLock());
    const std::string key =
        state_.Settings.Devlock ? state_.Settings.DevlockAddress : std::string();
    for (const auto& line : state_.Lists->BtDevList) {
        const auto row = records::PhoneRowOf(line, key);
        auto* item = new QStandardItem(PhoneIcon(row.Icon), QString::fromStdString(row.Caption));
        // Stores the icon index under Qt::UserRole + 1 next to the caption.
        item->setData(row.Icon, Qt::UserRole + 1);
        item->setEditable(false);
        model->appendRow(item);
    }
}

void TKestForm::ShowHintBar(const QString& text) {
    hintLabel_->setText(text);
    pnlHint_->show();
    // The open list's available height subtracts the visible hint bar, so it is recomputed here;
    // HideHintBar does the same.
    SetOpenList(openList_);
}

void TKestForm::HideHintBar() {
    pnlHint_->hide();
    SetOpenList(openList_);
}

void TKestForm::ShowTransferPage(int page) {
    transferPage_ = page;
    devPages_->setCurrentIndex(page);
    // page must be 0..2, since it indexes this array and the stacked pages.
    const char* names[] = {"btn_bluetooth", "btn_dataline", "btn_resource"};
    if (auto* b = Control<QPushButton>(names[page])) b->setChecked(true);
    // Leaving the resource page returns to the first list if another list was open.
    if (page != 2 && openList_ != 1) SetOpenList(1);
}

// ---------------------------------------------------------------- start-up

QString TKestForm::PortalUrl(const QString& path) const {
    return "http://" + QString::fromStdString(state_.PortalHost) + path;
}

void TKestForm::OpenTab(const QString& url) {
    // TabLock is held while the tab is created and the load starts.
    std::lock_guard tab(records::TabLock());
    auto* view = new QWebEngineView(tabs_);
    view->setObjectName("TTabs");
    view->setProperty("Loaded", false);
    const int index = tabs_->addTab(view, "载入中.. ");
    tabs_->setCurrentIndex(index);
    // The view's current index is looked up at load time because other tabs may have closed; a
    // negative index means this tab is gone.
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool) {
        const QString title = view->title();
        const int at = tabs_->indexOf(view);
        if (at < 0) return;
        // Titles shorter than 7 characters keep their full text plus three spaces, and an empty
        // title shows "Pelora   ". Longer titles are cut to 5 characters plus ".. "; for example,
        // "Downloads" becomes "Downl.. ".
        tabs_->setTabText(at, title.size() < 7 ? (title.isEmpty() ? "Pelora   " : title + "   ")
                                               : title.left(5) + ".. ");
        view->setProperty("Loaded", true);
    });
    view->load(QUrl(url));
}

void TKestForm::StartScanWorker() {
    // The Bluetooth scan worker (one per process, scanning once at start and
    // then waiting to be woken) comes with the Bluetooth layer.
}

void TKestForm::StartRemoteConfiguration() {
    // The remote configuration worker (newest version, updater, banners)
    // comes with the service subsystem; it reads State().CheckForUpdate.
}

void TKestForm::ProbeRemovableDrives() {
    // The removable-drive probe comes with the data-cable page.
}

void TKestForm::OpenFirstTab() {
    OpenTab(PortalUrl("/"));
}

void TKestForm::MarkStartTime() {
    state_.StartTime = std::chrono::steady_clock::now();
}

void TKestForm::PressStartPages() {
    ShowTransferPage(0);
    SetOpenList(1);
}

void TKestForm::StartDriveProbe() {
    // Starts Timer5, a 2 s one-shot whose timeout runs ProbeRemovableDrives.
    SetNamedTimer("Timer5", 2000, true);
}

void TKestForm::OpenSidePage() {
    sideBrowser_->load(QUrl(PortalUrl("/tumo/resource.html")));
}

// ---------------------------------------------------------------- timers

void TKestForm::BuildTimers() {
    struct TimerSetup {
        const char* name;
        int interval;
        bool oneShot;
    };
    // Each entry is a name, an interval in milliseconds and whether the timer is one-shot. Only
    // Timer6 starts here; the others wait for SetNamedTimer or EnableNamedTimer.
    const TimerSetup timerSetups[] = {
        {"Timer1", 600000, false}, {"Timer2", 100, true},    {"Timer4", 12000, false},
        {"Timer5", 2000, true},    {"Timer6", 100, false},   {"Timer7", 600000, true},
        {"Timer8", 500, true},     {"Timer9", 5000, false},  {"Timer10", 20, true},
        {"Timer11", 20, true},     {"Timer12", 30000, true}, {"Timer13", 100, true}};
    for (const auto& s : timerSetups) {
        auto* t = new QTimer(this);
        t->setObjectName(s.name);
        t->setInterval(s.interval);
        timers_.insert(s.name, t);
        if (s.oneShot)
            connect(t, &QTimer::timeout, t, &QTimer::stop); // disabled by its handler first
    }
    // Started by ReceiveLink 100 ms after a link arrives.
    connect(timers_["Timer2"], &QTimer::timeout, this, [this] {
        // The link itself is handled by the command-link handling; the window
        // comes back from the tray first.
        if (inTray_) RestoreFromTray();
    });
    // Once enabled, closes the window after 5 s.
    connect(timers_["Timer9"], &QTimer::timeout, this, [this] { close(); });
    connect(timers_["Timer5"], &QTimer::timeout, this, [this] { ProbeRemovableDrives(); });
    connect(timers_["Timer12"], &QTimer::timeout, this, [this] { HideHintBar(); });
    connect(timers_["Timer13"], &QTimer::timeout, this, [this] {
        auto* banner = Control<QPushButton>("btn_bannar1");
        banner->setText("002");
        RefreshView(FileView::Current);
        banner->setText("003");
    });
    // Every 12 s, shows any hidden banner button 1..8 that already has text.
    connect(timers_["Timer4"], &QTimer::timeout, this, [this] {
        for (int i = 1; i <= 8; ++i) {
            auto* b = Control<QPushButton>(("btn_bannar" + std::to_string(i)).c_str());
            if (b && !b->isVisible() && !b->text().isEmpty()) b->show();
        }
    });
    timers_["Timer6"]->start();
}

bool TKestForm::SetNamedTimer(const QString& name, int intervalMs, bool enabled) {
    QTimer* t = timers_.value(name);
    // An unknown name or an interval of zero or less leaves everything unchanged and returns
    // false.
    if (!t || intervalMs <= 0) return false;
    t->setInterval(intervalMs);
    // start() restarts the countdown even when the timer is already running.
    if (enabled)
        t->start();
    else
        t->stop();
    return true;
}

void TKestForm::EnableNamedTimer(const QString& name, bool enabled) {
    // Keeps the current interval; an unknown name is ignored.
    if (QTimer* t = timers_.value(name)) {
        if (enabled)
            t->start();
        else
            t->stop();
    }
}

// ---------------------------------------------------------------- tray

void TKestForm::InstallDriver() {
    // AppDir is joined directly to the file name, so it has to end with a separator.
    const QString setup = QString::fromStdString(state_.AppDir) + "USBSetup.exe";
    if (QFileInfo::exists(setup))
        QDesktopServices::openUrl(QUrl::fromLocalFile(setup));
    else
        QMessageBox::information(this, "Tumoli", "驱动文件遭到破坏！");
}

void TKestForm::MinimizeToTray() {
    inTray_ = true;
    hide();
}

void TKestForm::RestoreFromTray() {
    inTray_ = false;
    showNormal();
    raise();
    activateWindow();
}

void TKestForm::changeEvent(QEvent* event) {
    // Deferred with a zero-delay single shot, so the hide runs after the state change is
    // processed. It is skipped while closing_ is set, during shutdown.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !closing_)
        QTimer::singleShot(0, this, [this] { MinimizeToTray(); });
    QWidget::changeEvent(event);
}

void TKestForm::ReceiveLink(const std::string& link) {
    // A second link within 100 ms replaces the first and restarts Timer2, so only the last one is
    // kept.
    state_.PendingLink = link;
    SetNamedTimer("Timer2", 100, true);
}

// ---------------------------------------------------------------- shutdown

void TKestForm::closeEvent(QCloseEvent* event) {
    // Shutdown runs only on the first close; OnClosed is called after the event is accepted.
    if (!closing_) Shutdown();
    event->accept();
    if (OnClosed) OnClosed();
}

void TKestForm::Shutdown() {
    // Set first, so changeEvent stops minimising to the tray and a later closeEvent does not run
    // the shutdown again.
    closing_ = true;
    app::ShutdownHooks hooks;
    hooks.HideWindow = [this] {
        hide();
        // Processing events right away lets the window disappear from the screen before the slower
        // shutdown steps run.
        QApplication::processEvents();
    };
    hooks.SendReport = SendReport;
    // Nobody is left to tell when a file could not be written; its old copy
    // stays in place, since every file is replaced whole or not at all.
    app::RunShutdown(state_, *port_, hooks);
    tray_->HideIcon();
}

} // namespace tumoli::shell
