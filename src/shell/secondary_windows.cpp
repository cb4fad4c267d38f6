#include "shell/secondary_windows.h"

#include "shell/browser_profile.h"
#include "shell/form_file_info.h"
#include "shell/kest_form.h"
#include "shell/qt_main_window_port.h"

namespace tumoli::shell {

SecondaryWindowSet CreateSecondaryWindows(TKestForm& form, BrowserProfile& browser) {
    SecondaryWindowSet set;
    set.NewWeb = std::make_unique<TnewWeb>(browser.Profile(), &form.Popups());
    // After the main window: the folder list comes from the settings it read.
    set.NewDown = std::make_unique<TnewDown>(form.TaskEnv(), form.State().Settings);
    set.InOrder = {set.NewWeb.get(), set.NewDown.get()};
    struct WindowSetup {
        const char* name;
        const char* title;
    };
    static const WindowSetup windowSetups[] = {
        {"setupForm", "选项设置"},
        {"adWindow", "Tumoli"},
        {"frmAboutUs", "关于我们"},
    };
    for (const auto& s : windowSetups) {
        auto* w = new QWidget(&form, Qt::Window);
        w->setObjectName(s.name);
        w->setWindowTitle(QString::fromUtf8(s.title));
        w->resize(480, 360);
        w->hide();
        set.InOrder.push_back(w);
    }
    auto* fileInfo = new TFormFileInfo(form.Port(), &form);
    fileInfo->hide();
    set.InOrder.push_back(fileInfo);
    form.AttachWindows(set.NewWeb.get(), set.NewDown.get(), fileInfo);
    return set;
}

} // namespace tumoli::shell
