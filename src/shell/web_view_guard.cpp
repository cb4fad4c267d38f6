/*
 * Filters events on a web view and every widget under it, now or added later, eating right-button
 * presses, double-clicks and context-menu requests and, when a focus owner is given, handing
 * keyboard focus back to it.
 */
#include "shell/web_view_guard.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace tumoli::shell {

WebViewGuard::WebViewGuard(QWidget* view, QWidget* focusOwner)
    : QObject(view), view_(view), focusOwner_(focusOwner) {
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    Watch(view_);
}

void WebViewGuard::Watch(QObject* object) {
    // The engine draws into child widgets it makes later: each is watched as
    // it arrives.
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType()) Watch(child);
}

bool WebViewGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) Watch(child);
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        return true;
    case QEvent::FocusIn:
        if (focusOwner_ && watched != focusOwner_)
            QTimer::singleShot(0, focusOwner_, [owner = focusOwner_] {
                if (owner) owner->setFocus(Qt::OtherFocusReason);
            });
        return false;
    default:
        return false;
    }
}

} // namespace tumoli::shell
