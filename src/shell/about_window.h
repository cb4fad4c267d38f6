#pragma once
// The about window (TfrmAboutUs, object frmAboutUs): borderless, 400 x 250,
// slightly see-through, centred on the desktop. Two pictures fill it (the
// upper 100 and the lower 150 pixels); btn_listDisplay "官方网站" and
// RzBmpButton1 "免责声明" open the portal's home and disclaimer pages and
// close the window; RzBmpButton2 shows "版本号  1.2.11". A click on either
// picture or on the version, or Escape (actaboutclose), closes it.
//
// GUI thread only. Made once at start-up, then shown and hidden.

#include <QString>
#include <QWidget>

namespace tumoli::shell {

class TfrmAboutUs : public QWidget {
    Q_OBJECT
public:
    TfrmAboutUs(const QString& homePage, const QString& disclaimerPage);

    // Centred on the primary screen and shown.
    void ShowCentred();

signals:
    void LinkClicked(const QString& link);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* upper_;
    QWidget* lower_;
};

} // namespace tumoli::shell
