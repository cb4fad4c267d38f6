#pragma once
// The frame of a small borderless window: its outline rounded with a corner
// ellipse of the given size, kept as the window is resized, and a press on
// any bare part of it moves the window, as a title bar would.
//
// GUI thread only; a child of the window it serves.

#include <QObject>

class QWidget;

namespace tumoli::shell {

class RoundedWindow : public QObject {
public:
    RoundedWindow(QWidget* window, int cornerEllipse);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    int corner_;
};

} // namespace tumoli::shell
