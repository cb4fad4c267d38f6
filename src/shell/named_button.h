#pragma once
// A push button under its control name that never takes the keyboard
// focus, as every button of the skinned windows is. GUI thread only.

#include <QString>

class QPushButton;
class QWidget;

namespace tumoli::shell {

QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption,
                         const QString& hint = {});

} // namespace tumoli::shell
