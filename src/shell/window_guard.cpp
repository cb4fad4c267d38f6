/*
 * Disables the main window and the tray menu whenever the program shows a watched window, and
 * enables both again on a hide once no watched window is visible.
 */
#include "shell/window_guard.h"

#include "shell/tray_menu.h"

#include <QEvent>
#include <QWidget>

namespace tumoli::shell {

MainWindowGuard::MainWindowGuard(QWidget* mainWindow, TrayMenu* tray)
    : QObject(mainWindow), main_(mainWindow), tray_(tray) {}

void MainWindowGuard::Watch(QWidget* window) {
    window->setWindowModality(Qt::ApplicationModal);
    window->installEventFilter(this);
    // A QPointer entry becomes null when its window is deleted, and AnyOpen skips it.
    windows_.emplace_back(window);
}

bool MainWindowGuard::AnyOpen() const {
    for (const auto& w : windows_)
        if (w && w->isVisible()) return true;
    return false;
}

bool MainWindowGuard::eventFilter(QObject*, QEvent* event) {
    // A window the desktop minimises is still open: only the program's own
    // showing and hiding count.
    if (event->spontaneous()) return false;
    if (event->type() == QEvent::Show)
        SetMainEnabled(false);
    else if (event->type() == QEvent::Hide && !AnyOpen())
        SetMainEnabled(true);
    return false;
}

void MainWindowGuard::SetMainEnabled(bool enabled) {
    main_->setEnabled(enabled);
    tray_->SetEnabled(enabled);
}

} // namespace tumoli::shell
