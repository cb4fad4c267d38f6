#include "shell/secondary_windows.h"

namespace tumoli::shell {

std::vector<QWidget*> CreateSecondaryWindows(QWidget* owner) {
    struct WindowSetup {
        const char* name;
        const char* title;
    };
    static const WindowSetup windowSetups[] = {
        {"newWeb", "Tumoli"},   {"newDown", "新建任务"},    {"setupForm", "选项设置"},
        {"adWindow", "Tumoli"}, {"frmAboutUs", "关于我们"}, {"FormFileInfo", "任务属性"},
    };
    std::vector<QWidget*> windows;
    for (const auto& s : windowSetups) {
        auto* w = new QWidget(owner, Qt::Window);
        w->setObjectName(s.name);
        w->setWindowTitle(QString::fromUtf8(s.title));
        w->resize(480, 360);
        w->hide();
        windows.push_back(w);
    }
    return windows;
}

} // namespace tumoli::shell
