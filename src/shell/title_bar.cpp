#include "shell/title_bar.h"

#include "shell/banner_picture.h"
#include "shell/named_button.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <algorithm>
#include <string>

namespace tumoli::shell {

namespace {

const QSize kBannerSize(468, 50);

// The program's own picture in the banner area, until an advertisement
// takes its place.
QPixmap DefaultBannerPicture() {
    QPixmap picture(kBannerSize);
    QPainter p(&picture);
    QLinearGradient fill(0, 0, kBannerSize.width(), 0);
    fill.setColorAt(0, QColor(0xfd, 0xf6, 0xe3));
    fill.setColorAt(1, QColor(0xd8, 0xea, 0xfb));
    p.fillRect(picture.rect(), fill);
    p.setPen(QColor(0x1f, 0x63, 0xa8));
    QFont font = p.font();
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    p.drawText(picture.rect().adjusted(14, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               "铃声 · 图片 · 游戏 · 电子书");
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0x55, 0x66, 0x77));
    p.drawText(picture.rect().adjusted(0, 0, -14, 0), Qt::AlignVCenter | Qt::AlignRight,
               "一键下载，蓝牙直送手机");
    return picture;
}

} // namespace

TitleBar::TitleBar(QWidget* parent) : QWidget(parent) {
    setObjectName("Image6");
    setFixedHeight(kHeight);
    // A QWidget subclass paints its style-sheet background only when asked.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "#Image6 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3d8fd6, stop:1 "
        "#1f63a8); }"
        "#Image6 QPushButton { color: white; background: transparent; border: none; font-size: "
        "14px; }"
        "#Image6 QPushButton:hover { background: rgba(255,255,255,40); }"
        "#lb_title { color: white; font-size: 18px; font-weight: bold; }"
        // The banner captions: black, blue under the mouse.
        "#pnl_banners QPushButton { color: black; background: rgba(255,255,255,190); "
        "border-radius: 3px; padding: 1px 6px; font-size: 12px; }"
        "#pnl_banners QPushButton:hover { color: rgb(0,0,255); background: white; }");

    auto* title = new QLabel("Tumoli 手机平台", this);
    title->setObjectName("lb_title");
    title->move(16, 8);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    menu_ = NamedButton(this, "btn_menu", "☰", "主菜单");
    min_ = NamedButton(this, "btn_min", "—", "最小化");
    max_ = NamedButton(this, "btn_max", "□", "最大化");
    exit_ = NamedButton(this, "btn_exit", "✕", "关闭");
    help_ = NamedButton(this, "btn_help", "?", "帮助");
    onlineHelp_ = NamedButton(this, "btn_onlinehelp", "客服", "联系在线客服");
    qqGroup_ = NamedButton(this, "btn_qqqun", "Q群", "加入QQ群讨论");
    // Placed 15 pixels apart, each button is 15 wide: no press can land on
    // the neighbour's picture.
    for (auto* b : {menu_, min_, max_, exit_})
        b->setFixedSize(kButtonWidth, 20);
    connect(menu_, &QPushButton::clicked, this,
            [this] { emit MenuRequested(QCursor::pos() + QPoint(0, 3)); });
    connect(min_, &QPushButton::clicked, this, &TitleBar::MinimiseRequested);
    connect(exit_, &QPushButton::clicked, this, &TitleBar::MinimiseRequested);
    connect(max_, &QPushButton::clicked, this, &TitleBar::MaximiseRequested);
    connect(help_, &QPushButton::clicked, this, &TitleBar::HelpRequested);
    connect(qqGroup_, &QPushButton::clicked, this, &TitleBar::QqGroupRequested);
    connect(onlineHelp_, &QPushButton::clicked, this, &TitleBar::OnlineHelpRequested);

    bannerRow_ = new QWidget(this);
    bannerRow_->setObjectName("pnl_banners");
    auto* row = new QHBoxLayout(bannerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (int i = 0; i < kBanners; ++i) {
        QPushButton* b =
            NamedButton(bannerRow_, ("btn_bannar" + std::to_string(i + 1)).c_str(), "");
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
        // The hint is the link; a button without one does nothing.
        connect(b, &QPushButton::clicked, this, [this, i] {
            const QString link = BannerLink(i + 1);
            if (!link.isEmpty()) emit LinkClicked(link);
        });
        banners_[i] = b;
        row->addWidget(b);
    }
    row->addStretch(1);

    // The banner area: the program's picture, and the advertising picture
    // that takes its place when the remote configuration brings one
    // (pictures stand in for movies).
    picture_ = new QLabel(this);
    picture_->setObjectName("Image21");
    picture_->setFixedSize(kBannerSize);
    picture_->setPixmap(DefaultBannerPicture());
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    flashBanner_ = new BannerPicture(this, "ShockwaveFlash1", kBannerSize);
    flashBanner_->hide();
    connect(flashBanner_, &BannerPicture::Clicked, this, &TitleBar::LinkClicked);
}

QPushButton* TitleBar::Banner(int n) const {
    return n >= 1 && n <= kBanners ? banners_[n - 1] : nullptr;
}

void TitleBar::SetBanner(int n, const QString& caption, const QString& link) {
    QPushButton* b = Banner(n);
    if (!b) return;
    QString text = caption;
    b->setText(text.replace('&', "&&"));
    b->setProperty("link", link);
    // Qt guesses a tooltip's format; the server's text is never markup.
    b->setToolTip(link.isEmpty() ? QString()
                                 : Qt::convertFromPlainText(link, Qt::WhiteSpaceNormal));
}

QString TitleBar::BannerLink(int n) const {
    QPushButton* b = Banner(n);
    return b ? b->property("link").toString() : QString();
}

void TitleBar::RevealBanners() {
    for (auto* b : banners_)
        if (b->isHidden() && !b->text().isEmpty()) b->show();
}

void TitleBar::PlaceButtons() {
    // From the right: each title button 15 pixels left of the one before.
    const int x = width() - 30;
    exit_->move(x, 6);
    max_->move(x - 15, 6);
    min_->move(x - 30, 6);
    menu_->move(x - 45, 6);
    // The banner and its picture sit 600 pixels from the right edge, or
    // further left where they would cover the help buttons.
    const int helpX = x - 150;
    const int bannerX = std::max(200, std::min(width() - 600, helpX - 8 - picture_->width()));
    for (QWidget* area : {static_cast<QWidget*>(picture_), static_cast<QWidget*>(flashBanner_)})
        area->move(bannerX, 5);
    // The captions under the title, up to the banner area.
    bannerRow_->setGeometry(16, 36, std::max(0, bannerX - 24), 20);
    help_->move(helpX, 32);
    onlineHelp_->move(x - 110, 32);
    qqGroup_->move(x - 60, 32);
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceButtons();
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    // The frame has taken the left button already (move, top-edge resize).
    if (event->button() == Qt::RightButton) {
        emit MenuRequested(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent*) {
    emit MaximiseRequested();
}

} // namespace tumoli::shell
