#pragma once
// The main window's controls and timers found by their system names (the
// table in window_names.h). A name the window does not have is a fault of
// the program, not of the user: it is logged and thrown as std::logic_error,
// never dropped. GUI thread only.

#include "port/window_controls.h"

class QObject;
class QTimer;
class QWidget;

namespace tumoli::shell {

// The window's control of that name, searched among all its descendants.
QWidget& FindControl(const QObject& window, port::WindowControl control);
// The window's own timer of that name (a direct child).
QTimer& FindTimer(const QObject& window, port::WindowTimer timer);
// A control that is not of the kind a call needs (a position for a button).
[[noreturn]] void WrongKind(port::WindowControl control, const char* kind);

} // namespace tumoli::shell
