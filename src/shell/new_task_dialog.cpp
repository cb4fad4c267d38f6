/*
 * Builds the new-task dialog once and then reuses it: it is only ever hidden, and every hide runs
 * hideEvent, which cancels a running probe, clears the form and emits Closed. The main window
 * fills the dialog through OpenAddress or OpenText. These click the hidden page buttons, so page
 * changes always go through ShowFilePage or ShowTextPage, and then Present centres and shows the
 * dialog. Confirm packs the fields of both pages into NewTaskFields and hands them to
 * ConfirmNewTask. Its address probe may run events, so hiding the dialog meanwhile cancels the
 * shared ProbeCancel. On each tick Timer1 asks the rotation logic whether to show the fixed
 * picture Image2 or a configured banner in ShockwaveFlash1.
 */
#include "shell/new_task_dialog.h"

#include "download/tasks/new_task_form.h"
#include "platform/file_io.h"
#include "service/ad_rotation.h"
#include "shell/banner_picture.h"
#include "shell/named_button.h"
#include "shell/rounded_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

namespace tumoli::shell {

namespace {

// The dialog is kSide by kSide; the banner is kSide - 28 = 373 pixels wide, the width left inside
// the ad row's 14-pixel margins on each side.
constexpr int kSide = 401;
// The advertising area across the dialog, above its buttons.
const QSize kBannerArea(kSide - 28, 46);
// Timer1's period: one banner step every 12 seconds.
constexpr int kBannerIntervalMs = 12000;

QLineEdit* NamedEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// QString::toStdString yields UTF-8, so the Chinese text of the fields reaches the ordering logic
// as UTF-8 bytes.
std::string Text(const QLineEdit* e) {
    return e->text().toStdString();
}

} // namespace

// Order matters here: BuildFilePage creates folder_ before the folder list is filled, and
// keyPreview_ must hold its shortcuts before ShowFilePage enables them.
TnewDown::TnewDown(const download::TaskEnvironment& env, app::Settings& settings)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), env_(env),
      settings_(settings) {
    setObjectName("newDown");
    setWindowTitle("建立新的下载任务");
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#newDown { background: #eaf2fb; border: 1px solid #2f78c4; }"
                  "#Panel1 { background: #2f78c4; }"
                  "#Panel1 QPushButton { color: white; background: transparent; border: none; }"
                  "#btn_caption { font-size: 14px; font-weight: bold; text-align: left; }");
    new RoundedWindow(this, 12);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    auto* header = new QWidget(this);
    header->setObjectName("Panel1");
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(30);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(10, 0, 4, 0);
    auto* caption = NamedButton(header, "btn_caption", "新建下载");
    caption->setAttribute(Qt::WA_TransparentForMouseEvents); // drags the window
    auto* close = NamedButton(header, "btn_close", "✕", "关闭");
    close->setFixedSize(22, 22);
    // Closing only hides the dialog; hideEvent does the clean-up whichever control hid it.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    h->addWidget(caption, 1);
    h->addWidget(close);
    v->addWidget(header);

    // The page buttons are never seen: the main window presses them.
    auto* tabDown = NamedButton(this, "btn_tabdown", "文件链接");
    auto* tabText = NamedButton(this, "btn_tabtxt", "文本下载");
    tabDown->hide();
    tabText->hide();
    connect(tabDown, &QPushButton::clicked, this, &TnewDown::ShowFilePage);
    connect(tabText, &QPushButton::clicked, this, &TnewDown::ShowTextPage);

    // Page 0 is the address page and page 1 the text page; OnTextPage and the two Show methods
    // rely on this order.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(BuildFilePage());
    pages_->addWidget(BuildTextPage());
    v->addWidget(pages_, 1);

    // The advertisement area: the product's own picture Image2, and the
    // remote configuration's pictures in ShockwaveFlash1 in its place.
    auto* ad = new QLabel("Tumoli 手机平台 · 铃声 图片 游戏 电子书", this);
    ad->setObjectName("Image2");
    ad->setAlignment(Qt::AlignCenter);
    ad->setFixedSize(kBannerArea);
    ad->setStyleSheet("color: #1f63a8; background: white; border: 1px solid #cfdff0;");
    // Image2 shows first; flash_ stays hidden until a banner has played.
    image2_ = ad;
    flash_ = new BannerPicture(this, "ShockwaveFlash1", kBannerArea);
    flash_->hide();
    connect(flash_, &BannerPicture::Clicked, this, &TnewDown::LinkClicked);
    auto* adRow = new QHBoxLayout();
    adRow->setContentsMargins(14, 0, 14, 0);
    adRow->addWidget(ad);
    adRow->addWidget(flash_);
    v->addLayout(adRow);
    v->addWidget(BuildButtons());
    // The timer is never stopped here, so it ticks whether the dialog is shown or not.
    bannerTimer_ = new QTimer(this);
    bannerTimer_->setObjectName("Timer1");
    bannerTimer_->setInterval(kBannerIntervalMs);
    connect(bannerTimer_, &QTimer::timeout, this, &TnewDown::RotateBanners);
    bannerTimer_->start();

    // Key preview on the address page: Enter confirms, Escape closes.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* ok = new QShortcut(QKeySequence(key), this);
        connect(ok, &QShortcut::activated, this, &TnewDown::Confirm);
        keyPreview_.push_back(ok);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::hide);
    keyPreview_.push_back(escape);

    // The folder list: the folders used before, or the downloads folder.
    for (const auto& f :
         download::InitialFolders(app::SplitDownloadPaths(settings.DownloadPaths), env.AppDir))
        folder_->addItem(QString::fromStdString(f));
    // The first folder of the list is preselected.
    folder_->setCurrentIndex(0);
    ShowFilePage();
}

QWidget* TnewDown::BuildFilePage() {
    auto* page = new QWidget(this);
    page->setObjectName("ts_file");
    auto* form = new QFormLayout(page);
    form->setContentsMargins(14, 10, 14, 4);
    url_ = NamedEdit(page, "edt_url");
    folder_ = new QComboBox(page);
    folder_->setObjectName("cb_folderPath");
    folder_->setEditable(true);
    // A typed folder is not added to the list: only BrowseFolder inserts items, and FolderList
    // returns items only.
    folder_->setInsertPolicy(QComboBox::NoInsert);
    auto* browse = NamedButton(page, "RzBmpButton1", "浏览");
    connect(browse, &QPushButton::clicked, this, &TnewDown::BrowseFolder);
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);
    fileName_ = NamedEdit(page, "edt_filename");
    remark_ = NamedEdit(page, "edt_remark");
    infoUrl_ = NamedEdit(page, "edt_infourl");
    iconUrl_ = NamedEdit(page, "edt_iconUrl");
    form->addRow("下载链接网址:", url_);
    form->addRow("存储目录:", folderRow);
    form->addRow("另存名称:", fileName_);
    form->addRow("备注名称:", remark_);
    form->addRow("详细信息网址:", infoUrl_);
    form->addRow("缩略图地址:", iconUrl_);
    // The icon address row is hidden but is still filled by OpenAddress and sent by Confirm.
    form->setRowVisible(iconUrl_, false);
    return page;
}

QWidget* TnewDown::BuildTextPage() {
    auto* page = new QWidget(this);
    page->setObjectName("ts_text");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(14, 10, 14, 4);
    v->addWidget(new QLabel("文本信息：", page));
    text_ = new QPlainTextEdit(page);
    text_->setObjectName("mmo_text");
    v->addWidget(text_, 1);
    auto* kinds = new QHBoxLayout();
    plainText_ = new QRadioButton("Text格式", page);
    plainText_->setObjectName("rb_txt");
    // Plain text is the default; the two radio buttons share a parent, so checking one unchecks
    // the other.
    plainText_->setChecked(true);
    vNote_ = new QRadioButton("vNote格式", page);
    vNote_->setObjectName("rb_vnt");
    kinds->addWidget(plainText_);
    kinds->addWidget(vNote_);
    kinds->addStretch(1);
    v->addLayout(kinds);
    auto* name = new QFormLayout();
    textName_ = NamedEdit(page, "edt_txtname");
    name->addRow("另存名称:", textName_);
    v->addLayout(name);
    return page;
}

QWidget* TnewDown::BuildButtons() {
    auto* bar = new QWidget(this);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(14, 4, 14, 0);
    defaultDown_ = new QCheckBox(bar);
    defaultDown_->setObjectName("cb_defaultDown");
    auto* label = NamedButton(bar, "btn_BtStatus", "跳过该窗口，直接下载到列表");
    label->setFlat(true);
    // The flat button acts as the checkbox's caption: clicking it toggles the box.
    connect(label, &QPushButton::clicked, defaultDown_, &QCheckBox::toggle);
    auto* ok = NamedButton(bar, "btn_OK", "确认");
    auto* cancel = NamedButton(bar, "btn_cancel", "取消");
    // Confirm is reached both by this button and by the Enter shortcuts; its confirming_ guard
    // stops a second entry.
    connect(ok, &QPushButton::clicked, this, &TnewDown::Confirm);
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    h->addWidget(defaultDown_);
    h->addWidget(label);
    h->addStretch(1);
    h->addWidget(ok);
    h->addWidget(cancel);
    return bar;
}

void TnewDown::ShowFilePage() {
    pages_->setCurrentIndex(0);
    for (auto* s : keyPreview_)
        s->setEnabled(true);
}

void TnewDown::ShowTextPage() {
    pages_->setCurrentIndex(1);
    // Enter makes a new line in the text.
    for (auto* s : keyPreview_)
        s->setEnabled(false);
    // Each visit to the text page resets the save name to the default note name for the current
    // time, replacing any name typed before.
    textName_->setText(QString::fromStdString(download::DefaultNoteName(std::time(nullptr))));
}

bool TnewDown::OnTextPage() const {
    return pages_->currentIndex() == 1;
}

void TnewDown::OpenAddress(const app::DownloadFields& f) {
    // click() emits clicked, so ShowFilePage runs just as it does for a press from the main
    // window; the save name is left as ClearForm left it.
    findChild<QPushButton*>("btn_tabdown")->click();
    url_->setText(QString::fromStdString(f.Url));
    remark_->setText(QString::fromStdString(f.Name));
    infoUrl_->setText(QString::fromStdString(f.InfoUrl));
    iconUrl_->setText(QString::fromStdString(f.IconUrl));
    Present();
}

void TnewDown::OpenText(const QString& text) {
    // The click runs ShowTextPage, which presets the note name before the text is put in.
    findChild<QPushButton*>("btn_tabtxt")->click();
    text_->setPlainText(text);
    Present();
}

// Centres on the primary screen's free area. For an available area from 0,0 of 1920 x 1040, the
// centre is (959, 519) and the 401 x 401 rectangle's centre is (200, 200), so the dialog moves to
// (759, 319). Without a primary screen it is shown where it was.
void TnewDown::Present() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    show();
    raise();
    activateWindow();
    findChild<QPushButton*>("btn_OK")->setFocus(Qt::OtherFocusReason);
}

void TnewDown::Confirm() {
    // The address probe keeps events running: a second press meanwhile
    // would order the same address twice.
    if (confirming_) return;
    confirming_ = true;
    // The checkbox is saved into the settings before the probe, so it is kept even if the order is
    // then called off.
    settings_.DefaultDownFlag = defaultDown_->isChecked();
    download::NewTaskFields f;
    // Both pages' fields go in whichever page is shown, with TextPage telling which page it was.
    f.TextPage = OnTextPage();
    f.Url = Text(url_);
    f.Folder = folder_->currentText().toStdString();
    f.FileName = Text(fileName_);
    f.IconUrl = Text(iconUrl_);
    f.InfoUrl = Text(infoUrl_);
    f.Remark = Text(remark_);
    f.PlainText = plainText_->isChecked();
    f.TextName = Text(textName_);
    f.Text = text_->toPlainText().toStdString();
    // hideEvent reaches the probe through probe_; the local copy keeps it alive after probe_ is
    // reset, so Cancelled() can still be read.
    probe_ = std::make_shared<download::ProbeCancel>();
    const auto probe = probe_;
    const download::NewTaskOutcome outcome = download::ConfirmNewTask(env_, f, probe.get());
    // probe_ is dropped as soon as the call returns, so a later hide finds no probe to cancel.
    probe_.reset();
    if (probe->Cancelled()) {
        // Closed while the probe ran: the dialog is gone and so is the order.
        confirming_ = false;
        emit ConfirmDone();
        return;
    }
    // The ordering logic may settle on another folder. It goes into the edit only when it is
    // non-empty and different, and it is not added to the list.
    if (!outcome.Folder.empty() && folder_->currentText().toStdString() != outcome.Folder)
        folder_->setEditText(QString::fromStdString(outcome.Folder));
    // Cleared before hide(), so hideEvent does not see a confirm at work.
    confirming_ = false;
    // A refused order keeps the dialog open with its fields; hiding clears them and emits Closed
    // before ConfirmDone.
    if (outcome.Close) hide();
    emit ConfirmDone();
}

void TnewDown::SetBanners(std::vector<port::FlashBanner> banners) {
    // The list is taken over by move, and the next Timer1 tick uses it.
    banners_ = std::move(banners);
}

void TnewDown::RotateBanners() {
    // File existence is checked through platform::FileExists, which is passed to the rotation step
    // as a callback.
    const service::NewTaskBannerStep step = service::RunNewTaskBanner(
        bannerTicks_, banners_, [](const std::string& f) { return platform::FileExists(f); });
    // Image2 takes precedence; when no picture is chosen, or the chosen banner fails to play, the
    // picture on show stays.
    if (step.ShowImage2) {
        flash_->hide();
        image2_->show();
    } else if (step.Play &&
               // A picture that cannot be decoded counts as missing.
               flash_->Play(QString::fromStdString(step.Play->File),
                            QString::fromStdString(step.Play->Link))) {
        image2_->hide();
        flash_->show();
    }
}

void TnewDown::BrowseFolder() {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, "选择路径：", folder_->currentText());
    // An empty answer means the browser was cancelled, so nothing changes.
    if (chosen.isEmpty()) return;
    // The choice goes to the top of the list even if it is already there, so a folder chosen twice
    // appears twice.
    folder_->insertItem(0, chosen);
    folder_->setCurrentIndex(0);
}

// Returns the list's items in order; the edit text is not included unless it is one of them.
std::vector<std::string> TnewDown::FolderList() const {
    std::vector<std::string> folders;
    for (int i = 0; i < folder_->count(); ++i)
        folders.push_back(folder_->itemText(i).toStdString());
    return folders;
}

void TnewDown::showEvent(QShowEvent* event) {
    // The checkbox is reloaded from the settings at each show, so a toggle left without 确认 is
    // dropped.
    defaultDown_->setChecked(settings_.DefaultDownFlag);
    QWidget::showEvent(event);
}

void TnewDown::hideEvent(QHideEvent* event) {
    // Going away while "确认" probes the address calls the order off.
    if (confirming_ && probe_) probe_->Cancel();
    QWidget::hideEvent(event);
    // A Confirm still waiting on its cancelled probe returns without touching the fields, so
    // clearing them here is not undone.
    ClearForm();
    // Emitted on every hide: by 确认, 取消, Escape, the close button or the window manager.
    emit Closed();
}

void TnewDown::ClearForm() {
    // The hidden icon address goes too: it belongs to the link that filled
    // the form, never to the next order.
    for (QLineEdit* e : {url_, fileName_, remark_, infoUrl_, iconUrl_, textName_})
        e->clear();
    // The folder box and the checkbox are kept for the next order.
    text_->clear();
    // Returns to the address page through its hidden button, which also re-enables Enter and
    // Escape.
    findChild<QPushButton*>("btn_tabdown")->click();
}

} // namespace tumoli::shell
