/*
 * Builds the options dialog. A list of pages on the left switches a stack of pages made by
 * separate builders, and a banner above shows the current page's title. The controls move to and
 * from an app::OptionsControls value as a whole: WriteControls fills them once at construction,
 * and ReadControls collects them when a page is saved or refreshed. Confirm hands the current page
 * and all the controls to app::SaveOptionsPage, whose result decides the message shown and whether
 * the window hides. ShowPage keeps the list and the stack in step and refreshes the download and
 * Bluetooth pages as they appear.
 */
#include "shell/setup_form.h"

#include "app/link_handler.h"
#include "service/update_check.h"
#include "shell/named_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace tumoli::shell {

namespace {

// The window is fixed at this size; ShowOver centres it by its frame.
constexpr int kWidth = 511;
constexpr int kHeight = 429;

// The stack index is the page's value minus one: a page valued 3 shows stack index 2. This holds
// only if the enumerators number the pages from one, in the order the builders add them to pages_.
int IndexOf(app::OptionsPage page) {
    return static_cast<int>(page) - 1;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// toStdString gives UTF-8, the counterpart of Q above.
std::string S(const QLineEdit* e) {
    return e->text().toStdString();
}

// The object names match the OptionsControls fields the controls are read into and written from,
// and are what the style sheet selects.
QCheckBox* NamedCheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* NamedEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// The page's column layout is returned through the reference, so each builder passes in a local
// pointer to receive it.
QWidget* Page(QWidget* parent, const char* name, QVBoxLayout*& column) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    column = new QVBoxLayout(page);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    return page;
}

// A link of ours that looks like one and opens in the browser.
QPushButton* LinkButton(QWidget* parent, const char* name, const QString& caption) {
    // The button is flat and borderless, so only the coloured text shows, with an underline on
    // hover.
    QPushButton* b = NamedButton(parent, name, caption);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: #1f63a8; border: none; text-align: left; }"
                     "QPushButton:hover { color: rgb(0,0,255); text-decoration: underline; }");
    return b;
}

} // namespace

TsetupForm::TsetupForm(app::Settings& settings, download::ProxyOptions& proxy,
                       port::MainWindowPort& port, app::AutoStartPlace autoStart,
                       PortalPage portalPage)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      settings_(settings), proxy_(proxy), port_(port), autoStart_(std::move(autoStart)),
      portalPage_(std::move(portalPage)) {
    // The style sheet's #setupForm rule selects the window by this name.
    setObjectName("setupForm");
    setWindowTitle("配置");
    setFixedSize(kWidth, kHeight);
    // WA_StyledBackground makes a plain QWidget paint the background its style sheet gives;
    // without it the background rule would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#setupForm { background: #f4f8fd; }"
                  "#Image1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2f78c4, "
                  "stop:1 #7fb3e6); }"
                  "#btn_infoCaption { color: white; font-size: 16px; font-weight: bold; "
                  "background: transparent; border: none; text-align: left; }"
                  "#RzListView1 { background: white; border: 1px solid #b9cde6; }"
                  "#RzPageControl1 { background: white; border: 1px solid #b9cde6; }");
    // ChooseFolder can be replaced. By default it opens Qt's folder picker, which returns an empty
    // string when the user cancels.
    ChooseFolder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 10);
    outer->setSpacing(8);
    // The banner across the top, with the page's title over it.
    auto* banner = new QWidget(this);
    banner->setObjectName("Image1");
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setFixedHeight(56);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(18, 0, 18, 0);
    caption_ = NamedButton(banner, "btn_infoCaption", "常规设置");
    // The caption is a button drawn as a plain label. It ignores the mouse, so clicks on it go to
    // the banner instead.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bannerRow->addWidget(caption_, 1);
    outer->addWidget(banner);

    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(10, 0, 10, 0);
    middle->setSpacing(8);
    pageList_ = new QListWidget(this);
    pageList_->setObjectName("RzListView1");
    pageList_->setIconSize(QSize(36, 36));
    pageList_->setFixedWidth(118);
    pageList_->setSpacing(2);
    // The icons are taken in order, one for each entry of app::kOptionsPages, so that list must
    // not have more entries than there are icons here.
    const QStyle::StandardPixmap icons[] = {QStyle::SP_ComputerIcon, QStyle::SP_DriveNetIcon,
                                            QStyle::SP_ArrowDown, QStyle::SP_DesktopIcon,
                                            QStyle::SP_DirHomeIcon};
    int i = 0;
    for (const auto& item : app::kOptionsPages) {
        // The style's icons come in several sizes: each is drawn at 36.
        const QPixmap icon = style()
                                 ->standardIcon(icons[i++])
                                 .pixmap(36, 36)
                                 .scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        auto* entry = new QListWidgetItem(QIcon(icon), item.Item, pageList_);
        // Each item carries its page's value, so a selection maps to a page by its data, not by
        // its row.
        entry->setData(Qt::UserRole, static_cast<int>(item.Page));
    }
    // currentItemChanged can deliver a null item, for example when the list empties. A page
    // already shown is not shown again.
    connect(pageList_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item) return;
        const auto page = static_cast<app::OptionsPage>(item->data(Qt::UserRole).toInt());
        if (page != page_) ShowPage(page);
    });
    middle->addWidget(pageList_);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName("RzPageControl1");
    pages_->addWidget(BuildGeneralPage());
    pages_->addWidget(BuildBluetoothPage());
    pages_->addWidget(BuildDownloadPage());
    pages_->addWidget(BuildSystemPage());
    pages_->addWidget(BuildBrowserPage());
    QVBoxLayout* unused = nullptr;
    pages_->addWidget(Page(pages_, "ts_setup6", unused)); // never in the list
    middle->addWidget(pages_, 1);
    outer->addLayout(middle, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(10, 0, 10, 0);
    buttons->addStretch(1);
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("btn_ok");
    auto* cancel = new QPushButton("取消", this);
    cancel->setObjectName("btn_close");
    for (QPushButton* b : {ok, cancel}) {
        b->setFixedSize(80, 26);
        // With auto-default off, neither button grabs Enter for itself; the shortcuts below decide
        // what Enter does.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TsetupForm::Confirm);
    // Cancel only hides the window. The controls keep whatever was typed, because they are written
    // from the settings only once, in the constructor.
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    // The window sees the keys first: Enter confirms, Escape cancels.
    for (int key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this,
                &TsetupForm::Confirm);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::hide);

    // The settings and the proxy options are written into the controls here, once; showing the
    // window again does not reload them.
    app::OptionsControls initial = app::InitialOptionsControls(settings_, proxy_);
    // Before the first save there is no folder setting yet: the one
    // downloads go to meanwhile is shown, so "确定" takes it as it is.
    if (initial.edt_defaultPath.empty())
        initial.edt_defaultPath = app::DirectDownloadFolder("", autoStart_.AppDir);
    WriteControls(initial);
    // The first page is shown, and its row selected in the list, before the window is ever shown.
    ShowPage(app::OptionsPage::ts_setup1);
}

QWidget* TsetupForm::BuildGeneralPage() {
    QVBoxLayout* column = nullptr;
    QWidget* page = Page(this, "ts_setup1", column);
    auto* group = new QGroupBox("软件信息", page);
    auto* v = new QVBoxLayout(group);
    auto* name = new QLabel("Tumoli 手机平台", group);
    name->setStyleSheet("font-size: 15px; font-weight: bold; color: #1f63a8;");
    v->addWidget(name);
    v->addWidget(new QLabel("出品：Tumoli 开发组", group));
    auto* version = new QLabel(Q(service::VersionCaption()), group);
    version->setObjectName("Label4");
    v->addWidget(version);
    homePage_ = LinkButton(group, "lbl_homePage", "官方网站");
    forum_ = LinkButton(group, "lbl_forum", "用户论坛");
    // The portal may have changed since the window showed: asked at the click.
    const auto open = [this](const QString& path) {
        if (const QString link = portalPage_(path); !link.isEmpty()) emit LinkClicked(link);
    };
    connect(homePage_, &QPushButton::clicked, this, [open] { open("/"); });
    connect(forum_, &QPushButton::clicked, this, [open] { open("/forumdisplay.php?fid=15"); });
    v->addWidget(homePage_);
    v->addWidget(forum_);
    column->addWidget(group);
    column->addStretch(1);
    // Called here to set the first captions, and again on each show through showEvent.
    ShowPortalLinks();
    return page;
}

void TsetupForm::ShowPortalLinks() {
    // The portal is asked again each time. With no portal the link is empty, and both buttons
    // hide, since the forum lives on the same portal.
    const QString home = portalPage_("/");
    homePage_->setText("官方网站：" + home);
    homePage_->setVisible(!home.isEmpty());
    forum_->setVisible(!home.isEmpty());
}

void TsetupForm::showEvent(QShowEvent* event) {
    // Runs before the base class shows the window, so the links are already current when it
    // appears.
    ShowPortalLinks();
    QWidget::showEvent(event);
}

QWidget* TsetupForm::BuildBluetoothPage() {
    QVBoxLayout* column = nullptr;
    QWidget* page = Page(this, "ts_setup2", column);
    column->addWidget(new QLabel("蓝牙设备信息:", page));
    btInfo_ = new QPlainTextEdit(page);
    btInfo_->setObjectName("mmo_btInfo");
    // Read-only; ShowPage fills it each time this page is shown.
    btInfo_->setReadOnly(true);
    column->addWidget(btInfo_, 1);
    autoScan_ = NamedCheckBox(page, "cb_autoscan", "自动间隔扫描周围蓝牙设备");
    column->addWidget(autoScan_);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel("间隔时间(分):", page));
    scanMinutes_ = NamedEdit(page, "edt_scanSec");
    scanMinutes_->setFixedWidth(60);
    row->addWidget(scanMinutes_);
    row->addStretch(1);
    column->addLayout(row);
    return page;
}

QWidget* TsetupForm::BuildDownloadPage() {
    QVBoxLayout* column = nullptr;
    QWidget* page = Page(this, "ts_setup3", column);
    skipDialog_ = NamedCheckBox(page, "cb_setupDefaultdown", "跳过新建窗口，直接下载到列表");
    column->addWidget(skipDialog_);
    // The text format's group is carried but never shown; its box is saved.
    auto* textGroup = new QGroupBox("文本格式设置", page);
    auto* tv = new QVBoxLayout(textGroup);
    textType_ =
        NamedCheckBox(textGroup, "cb_downTextType", "默认文本下载格式为Text格式，否则为vnt格式");
    tv->addWidget(textType_);
    // Hidden but still built, so ReadControls and WriteControls can carry its box like any other.
    textGroup->hide();
    column->addWidget(textGroup);
    column->addWidget(new QLabel("默认下载文件保存路径", page));
    auto* row = new QHBoxLayout();
    defaultPath_ = NamedEdit(page, "edt_defaultPath");
    auto* browse = new QPushButton("浏览", page);
    browse->setObjectName("Button1");
    // BrowseFolder starts the picker at the path currently in the edit.
    connect(browse, &QPushButton::clicked, this, &TsetupForm::BrowseFolder);
    row->addWidget(defaultPath_, 1);
    row->addWidget(browse);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

QWidget* TsetupForm::BuildSystemPage() {
    QVBoxLayout* column = nullptr;
    QWidget* page = Page(this, "ts_setup4", column);
    autoStartBox_ = NamedCheckBox(page, "cb_autoStart", "随windows系统启动");
    column->addWidget(autoStartBox_);
    column->addStretch(1);
    return page;
}

QWidget* TsetupForm::BuildBrowserPage() {
    QVBoxLayout* column = nullptr;
    QWidget* page = Page(this, "ts_setup5", column);
    auto* portalGroup = new QGroupBox("门户网站", page);
    auto* pv = new QVBoxLayout(portalGroup);
    portalHost_ = NamedEdit(portalGroup, "edt_portalHost");
    portalHost_->setPlaceholderText("portal.example.com 或 192.168.1.5:8080");
    pv->addWidget(portalHost_);
    auto* portalHint = new QLabel("留空则使用本机运行的演示门户。", portalGroup);
    portalHint->setStyleSheet("color: #5a6b7d;");
    pv->addWidget(portalHint);
    column->addWidget(portalGroup);
    proxyOn_ = NamedCheckBox(page, "Chb_server", "设置代理服务器");
    column->addWidget(proxyOn_);
    auto* form = new QFormLayout();
    proxyHost_ = NamedEdit(page, "Edit_server");
    proxyPort_ = NamedEdit(page, "Edit_serverport");
    proxyUser_ = NamedEdit(page, "Edit_serveruser");
    proxyPassword_ = NamedEdit(page, "Edit_serverpassword");
    // The password is hidden on screen but still read in full by ReadControls.
    proxyPassword_->setEchoMode(QLineEdit::Password);
    proxyPassword_->setStyleSheet("lineedit-password-character: 42;"); // "*", whatever the style
    form->addRow("服务器：", proxyHost_);
    form->addRow("端口号：", proxyPort_);
    form->addRow("用户名：", proxyUser_);
    form->addRow("密码：", proxyPassword_);
    column->addLayout(form);
    column->addStretch(1);
    return page;
}

app::OptionsControls TsetupForm::ReadControls() const {
    app::OptionsControls c;
    // Every control is read, not only those on the current page; SaveOptionsPage gets them all
    // along with the page.
    c.cb_autoscan = autoScan_->isChecked();
    c.edt_scanSec = S(scanMinutes_);
    c.cb_setupDefaultdown = skipDialog_->isChecked();
    c.cb_downTextType = textType_->isChecked();
    c.edt_defaultPath = S(defaultPath_);
    c.cb_autoStart = autoStartBox_->isChecked();
    c.edt_portalHost = S(portalHost_);
    c.Chb_server = proxyOn_->isChecked();
    c.Edit_server = S(proxyHost_);
    c.Edit_serverport = S(proxyPort_);
    c.Edit_serveruser = S(proxyUser_);
    c.Edit_serverpassword = S(proxyPassword_);
    return c;
}

// Every control is set from c, replacing anything that was typed.
void TsetupForm::WriteControls(const app::OptionsControls& c) {
    autoScan_->setChecked(c.cb_autoscan);
    scanMinutes_->setText(Q(c.edt_scanSec));
    skipDialog_->setChecked(c.cb_setupDefaultdown);
    textType_->setChecked(c.cb_downTextType);
    defaultPath_->setText(Q(c.edt_defaultPath));
    autoStartBox_->setChecked(c.cb_autoStart);
    portalHost_->setText(Q(c.edt_portalHost));
    proxyOn_->setChecked(c.Chb_server);
    proxyHost_->setText(Q(c.Edit_server));
    proxyPort_->setText(Q(c.Edit_serverport));
    proxyUser_->setText(Q(c.Edit_serveruser));
    proxyPassword_->setText(Q(c.Edit_serverpassword));
}

void TsetupForm::ShowPage(app::OptionsPage page) {
    // page_ records the page that Confirm will save.
    page_ = page;
    pages_->setCurrentIndex(IndexOf(page));
    caption_->setText(app::OptionsPageTitle(page));
    // Each time the download page is shown, its two boxes are refreshed from the settings.
    // ShowDownloadPage adjusts a copy of all the controls, but only those two boxes are taken
    // back, so edits on other pages stay as typed.
    if (page == app::OptionsPage::ts_setup3) {
        app::OptionsControls c = ReadControls();
        app::ShowDownloadPage(c, settings_);
        skipDialog_->setChecked(c.cb_setupDefaultdown);
        textType_->setChecked(c.cb_downTextType);
    } else if (page == app::OptionsPage::ts_setup2) {
        // Without DescribeRadios set, the info box is cleared.
        btInfo_->setPlainText(DescribeRadios ? Q(DescribeRadios()) : QString());
    }
    // The list follows a page shown from the program.
    for (int row = 0; row < pageList_->count(); ++row)
        if (pageList_->item(row)->data(Qt::UserRole).toInt() == static_cast<int>(page)) {
            // Signals are blocked so that selecting the row does not call ShowPage again through
            // currentItemChanged.
            QSignalBlocker quiet(pageList_);
            pageList_->setCurrentRow(row);
        }
}

void TsetupForm::Confirm() {
    // Enter reaches Confirm through the shortcuts or through keyPressEvent. A hidden window
    // ignores it, so nothing is saved unseen.
    if (!isVisible()) return;
    // The host is copied before saving, so the code can tell afterwards whether this save changed
    // it.
    const std::string portal = settings_.PortalHost;
    const app::OptionsSaveResult result =
        app::SaveOptionsPage(page_, ReadControls(), settings_, proxy_, port_, autoStart_);
    // A message from the save is shown before the window may hide.
    if (result.Message) port_.MessageBox(*result.Message, "配置", port::BoxButtons::Ok);
    if (result.Close) hide();
    // PortalChanged runs only when the saved host differs from the earlier one, and only after the
    // window has hidden if the save closed it.
    if (settings_.PortalHost != portal && PortalChanged) PortalChanged();
}

void TsetupForm::keyPressEvent(QKeyEvent* event) {
    // The shortcuts take the keys while the window is active; a key that
    // reaches the window otherwise does the same.
    switch (event->key()) {
    // Escape hides without saving, the same as the cancel button.
    case Qt::Key_Escape:
        hide();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Confirm();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TsetupForm::BrowseFolder() {
    // A cancelled choice returns an empty string and leaves the path as it was.
    const QString chosen = ChooseFolder(this, app::kFolderDialogTitle, defaultPath_->text());
    if (!chosen.isEmpty()) defaultPath_->setText(chosen);
}

void TsetupForm::ShowOver(const QWidget* over) {
    if (over) {
        // The window's frame is centred on the other window's frame. Given no window, it shows
        // wherever it already is.
        QRect r(QPoint(0, 0), frameGeometry().size());
        r.moveCenter(over->frameGeometry().center());
        move(r.topLeft());
    }
    // It is also raised and activated, so a window that is already open comes to the front.
    show();
    raise();
    activateWindow();
}

} // namespace tumoli::shell
