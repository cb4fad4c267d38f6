/*
 * Makes a parented button under the object name that findChild looks up, with a tooltip only for a
 * non-empty hint and no keyboard focus.
 */
#include "shell/named_button.h"

#include <QPushButton>

namespace tumoli::shell {

QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption,
                         const QString& hint) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    if (!hint.isEmpty()) b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace tumoli::shell
