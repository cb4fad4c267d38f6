#pragma once
// The windows made once after the main window, in this order, and then only
// shown and hidden: pop-up browser, new-task dialog, options, ad pop-up,
// about window, task properties. Each stands on its own (never a child of
// the main window, which is disabled while the pop-up browser, the
// new-task dialog, the options or the about window shows; the task
// properties window leaves it usable).

#include "platform/registry.h"
#include "shell/about_window.h"
#include "shell/ad_window.h"
#include "shell/form_file_info.h"
#include "shell/new_task_dialog.h"
#include "shell/popup_browser.h"
#include "shell/setup_form.h"

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace tumoli::shell {

class BrowserProfile;
class TKestForm;

struct SecondaryWindowSet {
    // Where the options window keeps the start with the session.
    std::unique_ptr<platform::Registry> Registry;
    std::unique_ptr<TnewWeb> NewWeb;
    std::unique_ptr<TnewDown> NewDown;
    std::unique_ptr<TsetupForm> Setup;
    std::unique_ptr<TadWindow> Ad;
    std::unique_ptr<TfrmAboutUs> About;
    std::unique_ptr<TFormFileInfo> FileInfo;
    std::vector<QWidget*> InOrder; // all six
};

// Makes them, gives the main window the ones its links, menu and timers
// open, and sends the links they offer to the desktop's browser.
// `programPath` is the program file, which the start with the session runs.
SecondaryWindowSet CreateSecondaryWindows(TKestForm& form, BrowserProfile& browser,
                                          const std::string& programPath);

} // namespace tumoli::shell
