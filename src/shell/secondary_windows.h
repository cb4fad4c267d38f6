#pragma once
// The windows made once after the main window, in this order, and then only
// shown and hidden: pop-up browser, new-task dialog, options, ad pop-up,
// about window, task properties. The pop-up browser window and the new-task
// dialog stand on their own, since the main window is disabled while they
// show; the task properties window belongs to the main window; the others
// are plain shells of the main window until their own behaviour is built.

#include "shell/tnew_down.h"
#include "shell/tnew_web.h"

#include <QWidget>
#include <memory>
#include <vector>

namespace tumoli::shell {

class BrowserProfile;
class TKestForm;

struct SecondaryWindowSet {
    std::unique_ptr<TnewWeb> NewWeb;
    std::unique_ptr<TnewDown> NewDown;
    std::vector<QWidget*> InOrder; // all six
};

// Makes them and gives the main window the two its links open.
SecondaryWindowSet CreateSecondaryWindows(TKestForm& form, BrowserProfile& browser);

} // namespace tumoli::shell
