#pragma once
// The header of the main window (Image6): the title, the window buttons
// btn_menu, btn_min, btn_max and btn_exit, the help buttons, the banner
// buttons btn_bannar1 .. btn_bannar8 and the banner area (the picture
// Image21 and the banner ShockwaveFlash1 that takes its place). It places
// its buttons from the right whenever it is resized, and says what the user
// asked for; the window decides what that means. The banner buttons sit in
// a row under the title (a row too long for the room is cut at the banner
// area); each opens the link its hint holds.
//
// GUI thread only; owned by the main window.

#include <QWidget>

class QLabel;
class QPushButton;

namespace tumoli::shell {

class BannerPicture;

class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    static constexpr int kBanners = 8;
    // Each window button takes the 15 pixels between it and its neighbour.
    static constexpr int kButtonWidth = 15;

    explicit TitleBar(QWidget* parent);

    // btn_bannar1 .. btn_bannar8, n from 1.
    QPushButton* Banner(int n) const;
    // A caption and link from the remote configuration: both shown exactly
    // as written (no markup, no "&" shortcut).
    void SetBanner(int n, const QString& caption, const QString& link);
    QString BannerLink(int n) const;
    // Shows every hidden banner button that has a caption.
    void RevealBanners();
    // Image21, the default picture, and ShockwaveFlash1, the advertising
    // picture that takes its place.
    QLabel* Picture() const { return picture_; }
    BannerPicture* FlashBanner() const { return flashBanner_; }

signals:
    // btn_menu (3 pixels below the mouse) or a right click on the header.
    void MenuRequested(const QPoint& globalPos);
    // btn_min, and btn_exit too: closing only ever goes through the menu.
    void MinimiseRequested();
    // btn_max or a double click on the header.
    void MaximiseRequested();
    // btn_help: acts as "帮助..".
    void HelpRequested();
    // btn_qqqun: the forum thread of the support group.
    void QqGroupRequested();
    // btn_onlinehelp: the support team's contact page.
    void OnlineHelpRequested();
    // A banner button with a link, or the advertising picture, was clicked.
    void LinkClicked(const QString& link);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void PlaceButtons();

    QPushButton* menu_;
    QPushButton* min_;
    QPushButton* max_;
    QPushButton* exit_;
    QPushButton* help_;
    QPushButton* onlineHelp_;
    QPushButton* qqGroup_;
    QWidget* bannerRow_;
    QPushButton* banners_[kBanners] = {};
    QLabel* picture_;
    BannerPicture* flashBanner_;
};

} // namespace tumoli::shell
