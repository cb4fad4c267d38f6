/*
 * Builds the main menu and the tray icon that opens it, and turns each menu entry or tray click
 * into one of TrayMenu's signals. The menu is parented to the window while the icon is parented to
 * this object. SetEnabled switches the menu off together with the entries that open windows, and
 * later turns back on only the entries it switched off itself.
 */
#include "shell/tray_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

namespace tumoli::shell {

TrayMenu::TrayMenu(QWidget* window) : QObject(window) {
    menu_ = new QMenu(window);
    menu_->setObjectName("PopupMenu1");
    auto add = [this](const char* name, const QString& text) {
        QAction* a = menu_->addAction(text);
        a->setObjectName(name);
        return a;
    };
    connect(add("act_min", "打开/隐藏"), &QAction::triggered, this, &TrayMenu::ShowOrHideRequested);
    connect(add("act_setup", "选项设置"), &QAction::triggered, this, &TrayMenu::SetupRequested);
    connect(add("mi_driver", "安装万能驱动"), &QAction::triggered, this,
            &TrayMenu::DriverSetupRequested);
    menu_->addSeparator();
    help_ = add("act_help", "帮助..");
    help_->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help_, &QAction::triggered, this, &TrayMenu::HelpRequested);
    connect(add("mi_feedback", "给我们提建议"), &QAction::triggered, this,
            &TrayMenu::FeedbackRequested);
    connect(add("mi_about", "关于我们"), &QAction::triggered, this, &TrayMenu::AboutRequested);
    menu_->addSeparator();
    connect(add("act_exit", "退出"), &QAction::triggered, this, &TrayMenu::ExitRequested);
    // Skins were never offered: the entry is there, hidden, and does nothing.
    QMenu* skins = new QMenu("更换皮肤", menu_);
    skins->addAction("默认");
    skins->addAction("经典");
    menu_->addMenu(skins)->setVisible(false);

    tray_ = new QSystemTrayIcon(this);
    tray_->setObjectName("CoolTrayIcon1");
    tray_->setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    tray_->setToolTip("Tumoli手机平台");
    tray_->setContextMenu(menu_);
    // Only a single or double click shows the window; the context click is left to the context
    // menu set above, and while disabled a click does nothing.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (enabled_ && (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick))
            emit ShowRequested();
    });
    tray_->show();
}

void TrayMenu::PopUp(const QPoint& globalPos) {
    menu_->popup(globalPos);
}

void TrayMenu::HideIcon() {
    tray_->hide();
}

void TrayMenu::SetEnabled(bool enabled) {
    // Returning on an unchanged state keeps a second disable from clearing heldOff_ and then
    // finding every action already off, which would leave them off after the next enable.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // The same menu opens from the tray and from btn_menu.
    menu_->setEnabled(enabled);
    // A desktop tray may show the actions without the menu widget: the
    // entries that open windows are switched off themselves.
    if (!enabled) {
        heldOff_.clear();
        for (const char* name : {"act_min", "act_setup", "mi_driver", "mi_about"}) {
            QAction* a = menu_->findChild<QAction*>(name);
            // Only actions still enabled are recorded, so an entry switched off elsewhere stays
            // off when the menu comes back.
            if (a && a->isEnabled()) {
                a->setEnabled(false);
                heldOff_.push_back(a);
            }
        }
    } else {
        for (QAction* a : heldOff_)
            a->setEnabled(true);
        heldOff_.clear();
    }
}

bool TrayMenu::Available() const {
    // An override, even false, wins over what the desktop reports.
    return available_ ? *available_ : QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace tumoli::shell
