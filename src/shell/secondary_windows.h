#pragma once
// The windows made once after the main window, in this order, and then only
// shown and hidden: pop-up browser, new-task dialog, options, ad pop-up,
// about window, task properties. They are plain shells until their own
// behaviour is built.

#include <QWidget>
#include <vector>

namespace tumoli::shell {

std::vector<QWidget*> CreateSecondaryWindows(QWidget* owner);

} // namespace tumoli::shell
