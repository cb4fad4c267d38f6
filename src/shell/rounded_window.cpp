/*
 * Keeps a frameless widget's outline rounded and lets a left press drag it, by filtering the
 * widget's own events. Each resize recomputes a rounded mask, and each left press hands the move
 * over to the window system.
 */
#include "shell/rounded_window.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QWindow>

namespace tumoli::shell {

RoundedWindow::RoundedWindow(QWidget* window, int cornerEllipse)
    : QObject(window), window_(window), corner_(cornerEllipse) {
    window_->setWindowFlag(Qt::FramelessWindowHint);
    window_->installEventFilter(this);
}

bool RoundedWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    if (event->type() == QEvent::Resize) {
        QPainterPath outline;
        // The rectangle is one pixel larger than the widget, so the mask reaches its right and
        // bottom edges. corner_ is the ellipse's size, so half of it is the radius.
        outline.addRoundedRect(QRectF(0, 0, window_->width() + 1, window_->height() + 1),
                               corner_ / 2.0, corner_ / 2.0);
        window_->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    } else if (event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
               window_->windowHandle()) {
        window_->windowHandle()->startSystemMove();
    }
    return false;
}

} // namespace tumoli::shell
