#pragma once
// The windows that open over the main window (the pop-up browser, the
// new-task dialog, the options and the about window): while any of them
// shows it is application-modal, and the main window and the tray icon's
// menu are disabled; when the last one goes, by whatever way (its own
// buttons, a key, the window manager), both come back.
//
// GUI thread only; owned by the main window. The watched windows are top
// level windows of their own, never children of the main window, so that
// disabling it leaves them usable.

#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;

namespace tumoli::shell {

class TrayMenu;

class MainWindowGuard : public QObject {
public:
    MainWindowGuard(QWidget* mainWindow, TrayMenu* tray);

    // From now on `window` shows only as a modal window over a disabled
    // main window.
    void Watch(QWidget* window);
    // True while one of the watched windows shows.
    bool AnyOpen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetMainEnabled(bool enabled);

    QWidget* main_;
    TrayMenu* tray_;
    std::vector<QPointer<QWidget>> windows_;
};

} // namespace tumoli::shell
