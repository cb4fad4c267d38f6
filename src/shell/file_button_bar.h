#pragma once
// The button bar over the file lists (Panel25): RzBmpButton3 "新建任务",
// RzBmpButton4 "删除文件", RzBmpButton5 "在电脑上试玩", RzBmpButton7
// "文件属性" and RzBmpButton6 "打开文件所在目录", each a picture with its
// hint. A button runs its list action (act_newdown, act_delfile,
// Act_openfile, Act_openprop, Act_openfolder) and is enabled exactly when
// that action is, so the bar, the popup menus and the shortcuts never
// disagree.
//
// GUI thread only; owned by the main window.

#include <QWidget>

namespace tumoli::shell {

class FileListMenus;

class FileButtonBar : public QWidget {
public:
    static constexpr int kHeight = 26;

    FileButtonBar(FileListMenus& menus, QWidget* parent);
};

} // namespace tumoli::shell
