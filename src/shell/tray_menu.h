#pragma once
// The tray icon CoolTrayIcon1 and the main menu PopupMenu1, which the tray
// icon, btn_menu and a right click on the header open. It says what the
// user asked for; the window decides what that means. Where the desktop has
// no tray, the window is told so and minimises to the taskbar instead.
//
// GUI thread only; owned by the main window, whose child the menu is so
// that it is found under its name there.

#include <QObject>
#include <QPoint>
#include <optional>
#include <vector>

class QAction;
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
    // While a window over the main window is open, the icon and its menu do
    // nothing.
    void SetEnabled(bool enabled);
    // Whether the desktop shows a tray; a test may decide instead.
    bool Available() const;
    void OverrideAvailable(std::optional<bool> available) { available_ = available; }
    // "帮助..", whose F1 the main window takes too.
    QAction* HelpAction() const { return help_; }

signals:
    void ShowOrHideRequested();  // "打开/隐藏"
    void SetupRequested();       // "选项设置"
    void AboutRequested();       // "关于我们"
    void ShowRequested();        // a click on the tray icon
    void DriverSetupRequested(); // "安装万能驱动"
    void HelpRequested();        // "帮助.." (F1)
    void FeedbackRequested();    // "给我们提建议"
    void ExitRequested();        // "退出"

private:
    QMenu* menu_;
    QAction* help_;
    QSystemTrayIcon* tray_;
    bool enabled_ = true;
    std::vector<QAction*> heldOff_; // switched off while a window is open
    std::optional<bool> available_;
};

} // namespace tumoli::shell
