/*
 * Builds a fixed-height row of tool buttons from kButtons, each bound to the FileListMenus action
 * its entry names. The buttons hold no logic of their own: each mirrors its action's enabled state
 * and triggers the action on a click, so the menus' enabling rules decide everything the bar does.
 */
#include "shell/file_button_bar.h"

#include "shell/file_list_menus.h"

#include <QAction>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace tumoli::shell {

namespace {
// The button's object name, the action name looked up in the menus, its tooltip and accessible
// name, and a standard style icon.
struct BarButton {
    const char* name;
    const char* action;
    const char* hint;
    QStyle::StandardPixmap picture;
};
// In the bar's order, left to right.
const BarButton kButtons[] = {
    {"RzBmpButton3", "act_newdown", "新建任务", QStyle::SP_ArrowDown},
    {"RzBmpButton4", "act_delfile", "删除文件", QStyle::SP_DialogCancelButton},
    {"RzBmpButton5", "Act_openfile", "在电脑上试玩", QStyle::SP_MediaPlay},
    {"RzBmpButton7", "Act_openprop", "文件属性", QStyle::SP_FileDialogInfoView},
    {"RzBmpButton6", "Act_openfolder", "打开文件所在目录", QStyle::SP_DirOpenIcon},
};
} // namespace

FileButtonBar::FileButtonBar(FileListMenus& menus, QWidget* parent) : QWidget(parent) {
    setObjectName("Panel25");
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(4);
    for (const BarButton& b : kButtons) {
        // The pointer is used without a null check, so every action name in kButtons must be one
        // the menus create.
        QAction* action = menus.Action(b.action);
        auto* button = new QToolButton(this);
        button->setObjectName(b.name);
        button->setToolTip(b.hint);
        button->setAccessibleName(b.hint);
        button->setIcon(style()->standardIcon(b.picture));
        button->setIconSize(QSize(18, 18));
        button->setAutoRaise(true);
        // A click does not take focus away from the list the action works on.
        button->setFocusPolicy(Qt::NoFocus);
        // The action itself decides: its enabling, and what a click does.
        button->setEnabled(action->isEnabled());
        connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        row->addWidget(button);
    }
    // The stretch keeps the buttons packed at the left.
    row->addStretch(1);
}

} // namespace tumoli::shell
