/*
 * Resolves an enum value to its name through the table, searches the window's object tree for it,
 * and reports any miss with both the name and the enum's integer.
 */
#include "shell/window_lookup.h"

#include "shell/window_names.h"

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>
#include <stdexcept>
#include <string>

namespace tumoli::shell {
namespace {
[[noreturn]] void Fail(const std::string& what) {
    // Logged before the throw, so the message is recorded even if nothing catches the exception.
    qCritical("%s", what.c_str());
    throw std::logic_error(what);
}
} // namespace

QWidget& FindControl(const QObject& window, port::WindowControl control) {
    const char* name = NameOf(control);
    // A value outside the enum maps to an empty name, so the search is skipped and the error shows
    // an empty name followed by the value's integer.
    auto* widget = *name ? window.findChild<QWidget*>(QString::fromUtf8(name)) : nullptr;
    if (!widget)
        Fail("the main window has no control \"" + std::string(name) + "\" (" +
             std::to_string(static_cast<int>(control)) + ")");
    return *widget;
}

QTimer& FindTimer(const QObject& window, port::WindowTimer timer) {
    const char* name = NameOf(timer);
    auto* found =
        *name ? window.findChild<QTimer*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly)
              : nullptr;
    if (!found)
        Fail("the main window has no timer \"" + std::string(name) + "\" (" +
             std::to_string(static_cast<int>(timer)) + ")");
    return *found;
}

void WrongKind(port::WindowControl control, const char* kind) {
    Fail("the main window's control \"" + std::string(NameOf(control)) + "\" is not " + kind);
}

} // namespace tumoli::shell
