#pragma once
// The pop-up advertisement (TadWindow, object adWindow): a borderless,
// skinned 255 x 155 window that slides up out of the bottom-right corner of
// the primary screen's usable area. btn_Devstatus reads "窗体广告"; Label1
// holds the advertising text, always as plain text; a click on it or on
// RzBmpButton2 opens the link and closes the window; RzBmpButton1 closes
// it. Its slide timer Timer1 (300 ms) lifts it 31 pixels a tick for its
// first 6 ticks and closes it after the 101st (about 30 s); the tick count
// lives in the main window's AdState, so a window closed early by the user
// goes on from where it stopped the next time. It takes no keys and never
// takes the focus from the window the user works in.
//
// GUI thread only. Made once at start-up, then shown and hidden.

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace tumoli::service {
struct AdState;
}

namespace tumoli::shell {

class TadWindow : public QWidget {
    Q_OBJECT
public:
    explicit TadWindow(service::AdState& ads);

    // Timer4's third run: placed with its left edge 255 pixels from the
    // right of the usable area and its top at that area's bottom, given the
    // text and link, shown, and sliding.
    void ShowAd(const QString& text, const QString& link);
    QTimer* SlideTimer() const { return slide_; }
    QString Link() const { return link_; }

signals:
    // The user asked for the advertisement's page (never with an empty link).
    void LinkClicked(const QString& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Tick();
    void OpenLink();

    service::AdState& ads_;
    QLabel* text_;
    QTimer* slide_;
    QString link_;
};

} // namespace tumoli::shell
