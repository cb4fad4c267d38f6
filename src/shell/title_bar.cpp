#include "shell/title_bar.h"

#include "shell/named_button.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <string>

namespace tumoli::shell {

namespace {
QLabel* BannerArea(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(468, 50);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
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
        "#lb_title { color: white; font-size: 18px; font-weight: bold; }");

    auto* title = new QLabel("Tumoli 手机平台", this);
    title->setObjectName("lb_title");
    title->move(16, 16);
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
    for (int i = 0; i < kBanners; ++i) {
        banners_[i] = NamedButton(this, ("btn_bannar" + std::to_string(i + 1)).c_str(), "");
        banners_[i]->hide();
    }
    // The banner area: a picture, and the banner that takes its place when
    // the remote configuration brings one (pictures stand in for movies).
    picture_ = BannerArea(this, "Image21");
    flashBanner_ = BannerArea(this, "ShockwaveFlash1");
    flashBanner_->hide();
}

QPushButton* TitleBar::Banner(int n) const {
    return n >= 1 && n <= kBanners ? banners_[n - 1] : nullptr;
}

void TitleBar::RevealBanners() {
    for (auto* b : banners_)
        if (!b->isVisible() && !b->text().isEmpty()) b->show();
}

void TitleBar::PlaceButtons() {
    // From the right: each title button 15 pixels left of the one before.
    const int x = width() - 30;
    exit_->move(x, 6);
    max_->move(x - 15, 6);
    min_->move(x - 30, 6);
    menu_->move(x - 45, 6);
    // The banner and its picture sit 600 pixels from the right edge.
    for (QWidget* area : {picture_, flashBanner_})
        area->move(std::max(200, width() - 600), 5);
    help_->move(x - 150, 32);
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
