#pragma once
// The tray icon CoolTrayIcon1 and the main menu PopupMenu1, which the tray
// icon, btn_menu and a right click on the header open. It says what the
// user asked for; the window decides what that means. Entries whose windows
// do not exist yet stay disabled.
//
// GUI thread only; owned by the main window, whose child the menu is so
// that it is found under its name there.

#include <QObject>
#include <QPoint>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tumoli::shell {

class TrayMenu : public QObject {
    Q_OBJECT
public:
    explicit TrayMenu(QWidget* window);

    void PopUp(const QPoint& globalPos);
    // At the end of the run: the icon leaves the tray.
    void HideIcon();

signals:
    void ShowOrHideRequested();  // "打开/隐藏"
    void ShowRequested();        // a click on the tray icon
    void DriverSetupRequested(); // "安装万能驱动"
    void ExitRequested();        // "退出"

private:
    QMenu* menu_;
    QSystemTrayIcon* tray_;
};

} // namespace tumoli::shell
