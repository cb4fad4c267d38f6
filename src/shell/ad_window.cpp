/*
 * Builds the pop-up advertisement window and runs its slide. ShowAd parks the window just below
 * the bottom-right of the usable screen area, sets its text and link, and starts the slide timer.
 * Each tick asks service::AdWindowTick, which works on the shared AdState, how far to lift the
 * window and whether to close it. The window only carries out those answers. Opening the link
 * hides the window before LinkClicked is emitted, and any hide stops the timer. The AdState is
 * held by reference, so it must outlive the window.
 */
#include "shell/ad_window.h"

#include "service/ad_rotation.h"
#include "shell/named_button.h"
#include "shell/skinned_frame.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace tumoli::shell {

TadWindow::TadWindow(service::AdState& ads)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), ads_(ads) {
    setObjectName("adWindow");
    setWindowTitle("窗体广告");
    setFixedSize(service::kAdWindowWidth, service::kAdWindowHeight);
    // It shows while the user works elsewhere: never take the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#adWindow { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
                  "#2f78c4, stop:0.17 #2f78c4, stop:0.18 #f4f8fd, stop:1 #e3eefa); "
                  "border: 1px solid #1f63a8; }"
                  "#btn_Devstatus { color: white; font-weight: bold; background: transparent; "
                  "border: none; text-align: left; }"
                  "#RzBmpButton1 { color: white; background: transparent; border: none; }"
                  "#RzBmpButton1:hover { background: rgba(255,255,255,60); }"
                  "#Label1 { color: #1a2a3a; font-size: 13px; }"
                  "#RzBmpButton2 { color: white; background: #2f78c4; border: none; "
                  "border-radius: 3px; }"
                  "#RzBmpButton2:hover { background: #3d8fd6; }"
                  "#Bevel1 { border: none; border-top: 1px dotted #7fa7d4; }");
    new SkinnedFrame(this);

    auto* caption = NamedButton(this, "btn_Devstatus", "窗体广告");
    caption->setGeometry(8, 3, 150, 20);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents); // drags the window
    auto* close = NamedButton(this, "RzBmpButton1", "✕", "关闭");
    // Placed from the right edge of the fixed width set above, so the button sits 22 pixels in
    // from the window's right border.
    close->setGeometry(width() - 22, 5, 16, 16);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    text_ = new QLabel(this);
    text_->setObjectName("Label1");
    // Text from the server is shown as it is, never as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setGeometry(10, 32, 236, 73);
    text_->setCursor(Qt::PointingHandCursor);
    // The filter below turns a left click on the label into OpenLink, because a QLabel has no
    // click signal of its own.
    text_->installEventFilter(this);
    // Shows whatever the AdState holds until ShowAd sets the text for a showing.
    text_->setText(QString::fromStdString(ads_.PopupText));

    auto* line = new QFrame(this);
    line->setObjectName("Bevel1");
    line->setGeometry(8, 112, width() - 16, 2);
    auto* open = NamedButton(this, "RzBmpButton2", "查看详情");
    open->setGeometry(10, 124, 60, 20);
    connect(open, &QPushButton::clicked, this, &TadWindow::OpenLink);

    // Parented to the window and started only by ShowAd; each timeout runs Tick.
    slide_ = new QTimer(this);
    slide_->setObjectName("Timer1");
    slide_->setInterval(service::kAdSlideIntervalMs);
    connect(slide_, &QTimer::timeout, this, &TadWindow::Tick);
}

void TadWindow::ShowAd(const QString& text, const QString& link) {
    // Out of sight under the usable area's bottom-right corner; the slide
    // brings it up. The main window may sit in the tray meanwhile: it stays
    // there.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For example, with a usable area of x 0, y 0, 1920 wide and 1040 high, the window goes to
        // (1665, 1040), fully out of sight. Six lifts of 31 pixels bring its top to 854. If there
        // is no primary screen, the window keeps its last position.
        move(area.x() + area.width() - service::kAdWindowWidth, area.y() + area.height());
    }
    text_->setText(text);
    // The link is stored before the window shows, so a click at any point during the slide opens
    // this showing's link.
    link_ = link;
    slide_->start();
    show();
    // raise() without activateWindow(): the window comes to the front but takes no focus.
    raise();
}

void TadWindow::Tick() {
    // The tick count advances inside the shared AdState, so the decision survives between
    // showings.
    const service::AdTick tick = service::AdWindowTick(ads_);
    // MoveUp is a distance in pixels, and screen y grows downward, so lifting subtracts.
    if (tick.MoveUp) move(x(), y() - tick.MoveUp);
    // hide() leads to hideEvent, which also stops the slide timer.
    if (tick.Close) hide();
}

void TadWindow::OpenLink() {
    // An empty link opens nothing; the window closes all the same.
    const QString link = link_;
    // Hidden before the signal goes out, so the window is already gone when a receiver opens the
    // page.
    hide();
    if (!link.isEmpty()) emit LinkClicked(link);
}

bool TadWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenLink();
        // Consumed, so the label does no further handling of the release.
        return true;
    }
    // Presses on the text are consumed too, so half of a click never reaches the label or the
    // window.
    if (watched == text_ && event->type() == QEvent::MouseButtonPress) return true;
    return QWidget::eventFilter(watched, event);
}

void TadWindow::hideEvent(QHideEvent* event) {
    // Closed early, the count stays where it stopped for the next showing.
    slide_->stop();
    QWidget::hideEvent(event);
}

} // namespace tumoli::shell
