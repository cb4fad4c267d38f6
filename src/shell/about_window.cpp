/*
 * Builds the frameless, slightly transparent about window: two pictures drawn in code, links to
 * the portal's home and disclaimer pages, and a version button. The PortalPage callback turns a
 * path into a link. An empty link hides the portal buttons in ShowCentred and suppresses
 * LinkClicked. The pictures are painted only on the first showEvent. A left click on either
 * picture, Escape or the version button hides the window rather than destroying it.
 */
#include "shell/about_window.h"

#include "service/update_check.h"
#include "shell/named_button.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace tumoli::shell {

namespace {

constexpr int kWidth = 400;
constexpr int kUpper = 100;
constexpr int kLower = 150;

// Paints the 400x100 upper picture: a diagonal blue gradient covering the whole pixmap, whose
// initial content is undefined, with a title and a subtitle in white.
QPixmap UpperPicture() {
    QPixmap picture(kWidth, kUpper);
    QPainter p(&picture);
    QLinearGradient fill(0, 0, kWidth, kUpper);
    fill.setColorAt(0, QColor(0x3d, 0x8f, 0xd6));
    fill.setColorAt(1, QColor(0x1f, 0x4f, 0x8f));
    p.fillRect(picture.rect(), fill);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(24, 18, kWidth - 48, 40), Qt::AlignLeft | Qt::AlignVCenter, "Tumoli 手机平台");
    font.setPixelSize(13);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRect(26, 60, kWidth - 48, 24), Qt::AlignLeft | Qt::AlignVCenter,
               "把手机资源从电脑送到手机");
    return picture;
}

// Paints the 400x150 lower picture: a vertical light gradient, a word-wrapped description in a
// 60-pixel-high box and a credit line below it.
QPixmap LowerPicture() {
    QPixmap picture(kWidth, kLower);
    QPainter p(&picture);
    QLinearGradient fill(0, 0, 0, kLower);
    fill.setColorAt(0, QColor(0xf4, 0xf8, 0xfd));
    fill.setColorAt(1, QColor(0xdc, 0xe9, 0xf7));
    p.fillRect(picture.rect(), fill);
    p.setPen(QColor(0x33, 0x44, 0x55));
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(QRect(24, 14, kWidth - 48, 60), Qt::AlignLeft | Qt::TextWordWrap,
               "铃声、音乐、图片、游戏、主题和电子书，一键下载；\n"
               "通过蓝牙或数据线送到您的手机。");
    p.setPen(QColor(0x77, 0x88, 0x99));
    p.drawText(QRect(24, 78, kWidth - 48, 20), Qt::AlignLeft, "© Tumoli 开发组");
    return picture;
}

// The picture itself comes with the window's first showing.
QLabel* Picture(QWidget* parent, const char* name, int y, int height) {
    // The label starts empty and spans the full 400-pixel width at offset y until showEvent gives
    // it a picture.
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(0, y, kWidth, height);
    return label;
}

} // namespace

TfrmAboutUs::TfrmAboutUs(PortalPage portalPage)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), portalPage_(std::move(portalPage)) {
    setObjectName("frmAboutUs");
    setWindowTitle("关于我们");
    setFixedSize(kWidth, kUpper + kLower);
    // An opacity of 240 out of 255 leaves the window about 94 percent opaque.
    setWindowOpacity(240.0 / 255.0);
    // The selectors start with #frmAboutUs so the link-like button style reaches only this
    // window's buttons.
    setStyleSheet("#frmAboutUs QPushButton { color: #1f63a8; background: transparent; border: "
                  "none; font-size: 12px; }"
                  "#frmAboutUs QPushButton:hover { color: rgb(0,0,255); text-decoration: "
                  "underline; }");

    upper_ = Picture(this, "Image1", 0, kUpper);
    lower_ = Picture(this, "Image2", kUpper, kLower);
    // The window filters the labels' events so eventFilter can hide it on a click on either
    // picture.
    for (QWidget* w : {upper_, lower_})
        w->installEventFilter(this);

    auto* home = NamedButton(this, "btn_listDisplay", "官方网站");
    auto* duty = NamedButton(this, "RzBmpButton1", "免责声明");
    auto* version =
        NamedButton(this, "RzBmpButton2", QString::fromStdString(service::VersionCaption()));
    // All three buttons sit 36 pixels above the bottom of the 250-pixel window, at y 214.
    home->setGeometry(20, kUpper + kLower - 36, 70, 22);
    duty->setGeometry(96, kUpper + kLower - 36, 70, 22);
    version->setGeometry(kWidth - 140, kUpper + kLower - 36, 120, 22);
    home_ = home;
    duty_ = duty;
    // Hides the window first, then asks PortalPage for the link. An empty link emits nothing, so
    // without a portal both buttons just close the window.
    const auto open = [this](const QString& path) {
        hide();
        if (const QString link = portalPage_(path); !link.isEmpty()) emit LinkClicked(link);
    };
    connect(home, &QPushButton::clicked, this, [open] { open("/"); });
    connect(duty, &QPushButton::clicked, this, [open] { open("/duty.html"); });
    connect(version, &QPushButton::clicked, this, &QWidget::hide);

    auto* closeAction = new QAction("关闭", this);
    closeAction->setObjectName("actaboutclose");
    // Added through addAction, the shortcut takes the default window context, so Escape fires only
    // while this window is active.
    closeAction->setShortcut(Qt::Key_Escape);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QWidget::hide);
}

void TfrmAboutUs::ShowCentred() {
    // The portal is checked at each showing, so the buttons follow a PortalPage whose answer
    // changes during the run.
    const bool portal = !portalPage_("/").isEmpty();
    home_->setVisible(portal);
    duty_->setVisible(portal);
    // Without a primary screen the window keeps its last position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window on the full screen geometry rather than the usable area: the 400x250
        // rectangle has its centre moved onto the screen's centre.
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
    show();
    // raise and activateWindow bring an already shown window to the front and give it focus, so
    // Escape works at once.
    raise();
    activateWindow();
}

void TfrmAboutUs::showEvent(QShowEvent* event) {
    // Drawn here rather than at start-up: the pictures' large bold Chinese
    // text loads a font face of its own, which the main window's first
    // paint does not need and should not wait for.
    if (!pictured_) {
        // Since pictured_ is set after the first painting, later showings reuse these pixmaps.
        static_cast<QLabel*>(upper_)->setPixmap(UpperPicture());
        static_cast<QLabel*>(lower_)->setPixmap(LowerPicture());
        pictured_ = true;
    }
    QWidget::showEvent(event);
}

void TfrmAboutUs::keyPressEvent(QKeyEvent* event) {
    // The shortcut covers Escape while the window is active; a key sent to
    // the window directly closes it all the same.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TfrmAboutUs::eventFilter(QObject* watched, QEvent* event) {
    // Only a released left button counts. Returning true keeps the label from handling the release
    // as well.
    if ((watched == upper_ || watched == lower_) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        hide();
        return true;
    }
    // Other events, and events of other watched objects, pass to the base filter unchanged.
    return QWidget::eventFilter(watched, event);
}

} // namespace tumoli::shell
