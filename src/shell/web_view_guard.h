#pragma once
// Keeps a web view's page from opening its context menu: right-button
// presses and double-clicks never reach the page. Optionally the keyboard
// focus goes back to a window whenever the page takes it, so that window's
// keys (Escape) keep working.
//
// GUI thread only; a child of the view it guards.

#include <QObject>
#include <QPointer>

class QWidget;

namespace tumoli::shell {

class WebViewGuard : public QObject {
public:
    // `focusOwner`: where the focus goes back to; null leaves it alone.
    explicit WebViewGuard(QWidget* view, QWidget* focusOwner = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QObject* child);

    QWidget* view_;
    QPointer<QWidget> focusOwner_;
};

} // namespace tumoli::shell
