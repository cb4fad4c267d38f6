#pragma once
// The about window (TfrmAboutUs, object frmAboutUs): borderless, 400 x 250,
// slightly see-through, centred on the desktop. Two pictures fill it (the
// upper 100 and the lower 150 pixels); btn_listDisplay "官方网站" and
// RzBmpButton1 "免责声明" open the home and disclaimer pages of the portal
// in use and close the window (without a portal they are not shown); RzBmpButton2 shows
// "版本号  1.2.11". A click on either picture or on the version, or Escape (actaboutclose), closes
// it.
//
// GUI thread only. Made once at start-up, then shown and hidden.

#include <QString>
#include <QWidget>
#include <functional>

namespace tumoli::shell {

class TfrmAboutUs : public QWidget {
    Q_OBJECT
public:
    // `portalPage` gives the address of a path on the portal in use, ""
    // without a portal; asked each time the window shows and at each click.
    using PortalPage = std::function<QString(const QString& path)>;
    explicit TfrmAboutUs(PortalPage portalPage);

    // Centred on the primary screen and shown, the links as the portal is now.
    void ShowCentred();

signals:
    void LinkClicked(const QString& link);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PortalPage portalPage_;
    QWidget* upper_;
    QWidget* lower_;
    QWidget* home_;
    QWidget* duty_;
    bool pictured_ = false;
};

} // namespace tumoli::shell
