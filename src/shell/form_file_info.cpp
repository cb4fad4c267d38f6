/*
 * Builds a reusable, frameless, fixed-size window that shows one file record: a thumbnail or a
 * generic file icon, nine plain-text labels and four action buttons. ShowRecord keeps a copy of
 * the record, fills the labels in kTextNames order from app::DescribeRecord and tries to load a
 * thumbnail. The buttons act on that stored copy. CopyInfo reads the labels back by the same names
 * and in the same order. Every way of hiding the window goes through hideEvent, which emits
 * Closed.
 */
#include "shell/form_file_info.h"

#include "app/open_file.h"
#include "port/main_window_port.h"
#include "shell/named_button.h"
#include "shell/rounded_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace tumoli::shell {

namespace {

// Side of the square thumbnail area. The frame drawn around it is 2 px larger and sits 1 px up and
// left, so its 1 px border surrounds the picture.
constexpr int kThumbSide = 110;

// The texts in the order "复制信息" copies them.
const char* const kTextNames[] = {"btn_name",     "btn_filetype", "btn_size",
                                  "btn_state",    "btn_filename", "btn_date",
                                  "btn_filepath", "btn_downurl",  "btn_infourl"};

// Converts through fromStdString, so std::string bytes are read as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Matches by file extension only, so the file need not exist. An unknown type or the database's
// default type yields an empty string.
QString FileTypeDescription(const QString& path) {
    // Static, so the MIME database is loaded once and reused on every call.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return {};
    // The database's comment follows the default locale: ask for Chinese.
    const QLocale before;
    // setDefault is process-wide, so it is restored right after reading the comment; anything else
    // reading the default locale in between would see Chinese.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString comment = type.comment();
    QLocale::setDefault(before);
    return comment;
}

TFormFileInfo::TFormFileInfo(port::MainWindowPort& port, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), port_(port) {
    setObjectName("FormFileInfo");
    setWindowTitle("任务属性");
    setFixedSize(401, 360);
    setWindowOpacity(245.0 / 255.0);
    setAutoFillBackground(true);
    setStyleSheet("#FormFileInfo { background: #f4f8fd; }"
                  "QLabel[info=\"true\"] { color: #1d3a5f; }"
                  "#lb_title { font-weight: bold; color: #2f78c4; }"
                  "#Shape1 { border: 1px solid #9cbbe0; background: white; }"
                  "#Bevel1 { border-top: 1px dashed #9cbbe0; }");
    new RoundedWindow(this, 16);
    // Default handler that opens the path as a local file with the desktop's associated program;
    // tests can assign another function.
    OpenPath = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    auto* title = new QLabel("查看文件属性", this);
    title->setObjectName("lb_title");
    title->move(12, 10);
    auto* closeX = NamedButton(this, "btn_closeX", "×");
    closeX->setGeometry(376, 8, 15, 15);
    // The window hides instead of being destroyed so it can be shown again; hiding also emits
    // Closed through hideEvent.
    connect(closeX, &QPushButton::clicked, this, &QWidget::hide);

    auto* frame = new QFrame(this);
    frame->setObjectName("Shape1");
    frame->setGeometry(24, 44, kThumbSide + 2, kThumbSide + 2);
    // image2_ and image11_ share one rectangle; ShowRecord makes exactly one of them visible.
    image2_ = new QLabel(this);
    image2_->setObjectName("Image2");
    image2_->setGeometry(25, 45, kThumbSide, kThumbSide);
    image2_->setAlignment(Qt::AlignCenter);
    image11_ = new QLabel(this);
    image11_->setObjectName("Image11");
    image11_->setGeometry(25, 45, kThumbSide, kThumbSide);
    image11_->setAlignment(Qt::AlignCenter);
    // The generic file icon that stays visible when no thumbnail loads.
    image11_->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(64, 64));

    // The first six labels form a column to the right of the thumbnail, 20 px apart: y = 39, 59,
    // 79, 99, 119, 139.
    for (int i = 0; i < 6; ++i)
        AddText(kTextNames[i], 160, 39 + i * 20, 220);
    auto* separator = new QFrame(this);
    separator->setObjectName("Bevel1");
    separator->setGeometry(12, 170, 377, 2);
    // Path, download address and info address go below the separator at y = 180, 220 and 260, at
    // full width and wrapped; AddText gives them two lines (36 px) of height.
    for (int i = 6; i < 9; ++i)
        AddText(kTextNames[i], 13, 180 + (i - 6) * 40, 375)->setWordWrap(true);

    const std::pair<const char*, const char*> buttons[] = {{"btn_openfile", "运行文件"},
                                                           {"btn_openfolder", "打开目录"},
                                                           {"btn_copyInfo", "复制信息"},
                                                           {"btn_close", "关闭信息页"}};
    // Four 88 px buttons spaced 96 px apart, at x = 13, 109, 205 and 301; the last one ends at
    // 389, inside the 401 px width.
    int x = 13;
    for (const auto& [name, caption] : buttons) {
        auto* b = NamedButton(this, name, caption);
        b->setGeometry(x, 318, 88, 26);
        x += 96;
    }
    // These lookups depend on the object names in the buttons array above matching exactly.
    connect(findChild<QPushButton*>("btn_openfile"), &QPushButton::clicked, this,
            [this] { OpenFile(); });
    connect(findChild<QPushButton*>("btn_openfolder"), &QPushButton::clicked, this,
            [this] { OpenFolder(); });
    connect(findChild<QPushButton*>("btn_copyInfo"), &QPushButton::clicked, this,
            [this] { CopyInfo(); });
    connect(findChild<QPushButton*>("btn_close"), &QPushButton::clicked, this, &QWidget::hide);
}

QLabel* TFormFileInfo::AddText(const char* name, int x, int y, int width) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    // This dynamic property is what the style sheet's QLabel[info="true"] rule selects on.
    label->setProperty("info", true);
    // Titles, paths and addresses come from the portal: shown as written.
    label->setTextFormat(Qt::PlainText);
    // The three long texts get 36 px, room for two wrapped lines; all others get one 18 px line.
    label->setGeometry(x, y, width,
                       name == std::string_view("btn_filepath") ||
                               name == std::string_view("btn_downurl") ||
                               name == std::string_view("btn_infourl")
                           ? 36
                           : 18);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void TFormFileInfo::ShowRecord(const records::TFileInfo& record, int left) {
    // Keeps its own copy, so OpenFile and OpenFolder later use this record even if the caller's
    // object changes.
    record_ = record;
    const auto p =
        app::DescribeRecord(record, FileTypeDescription(Q(record.LocalPath)).toStdString());
    // Pointers in the same order as kTextNames, so field i goes to label i; CopyInfo depends on
    // the same pairing.
    const std::string* texts[] = {&p.Name, &p.FileType, &p.Size,    &p.State,  &p.FileName,
                                  &p.Date, &p.FilePath, &p.DownUrl, &p.InfoUrl};
    for (int i = 0; i < 9; ++i)
        findChild<QLabel*>(kTextNames[i])->setText(Q(*texts[i]));

    // A picture that will not load leaves the placeholder; a GIF shows its
    // first frame.
    QPixmap picture;
    if (const auto source = app::ThumbnailSource(record)) {
        QImageReader reader(Q(*source));
        // Detecting the format from the bytes lets a picture with a wrong extension still decode.
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (!image.isNull())
            picture = QPixmap::fromImage(image.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation));
    }
    image2_->setPixmap(picture);
    // A null pixmap, meaning no source or a failed read, shows the placeholder instead.
    image2_->setVisible(!picture.isNull());
    image11_->setVisible(picture.isNull());

    // The vertical position is always 160; only the horizontal position comes from the caller.
    move(left, 160);
    show();
    raise();
}

QString TFormFileInfo::Text(const char* name) const {
    const auto* label = findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

// Checks the label's own hidden flag, so this reports true even while the whole window is hidden.
bool TFormFileInfo::ShowsThumbnail() const {
    return !image2_->isHidden();
}

// Opens at once on Open; on AskFirst it asks through the port with No as the default. Any other
// decision opens nothing. The window hides in every case.
void TFormFileInfo::OpenFile() {
    const std::string path = record_.LocalPath;
    const auto decision = app::DecideOpenFile(path);
    const bool open = decision == app::OpenDecision::Open ||
                      (decision == app::OpenDecision::AskFirst &&
                       port_.MessageBox(app::kTextRunQuestion, app::kCaptionRunQuestion,
                                        port::BoxButtons::YesNoDefaultNo) == port::BoxAnswer::Yes);
    if (open) OpenPath(Q(path));
    hide();
}

void TFormFileInfo::OpenFolder() {
    // When FolderToOpen yields nothing, no folder opens, but the window still hides.
    if (const auto folder = app::FolderToOpen(record_.LocalPath)) OpenPath(Q(*folder));
    hide();
}

// Copies the labels' text as displayed, not record_, so the clipboard gets exactly what the user
// sees.
void TFormFileInfo::CopyInfo() {
    app::FileProperties p;
    std::string* texts[] = {&p.Name, &p.FileType, &p.Size,    &p.State,  &p.FileName,
                            &p.Date, &p.FilePath, &p.DownUrl, &p.InfoUrl};
    for (int i = 0; i < 9; ++i)
        *texts[i] = Text(kTextNames[i]).toStdString();
    QApplication::clipboard()->setText(Q(app::CopyInfoText(p)));
}

// Escape hides the window; every other key goes to the default handling.
void TFormFileInfo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormFileInfo::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Emitted after the base handling, on every hide: close buttons, Escape and both open actions.
    emit Closed();
}

} // namespace tumoli::shell
