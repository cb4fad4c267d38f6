#pragma once
// The local page the tabs show while no portal is set: how to set one.

#include <QUrl>

namespace tumoli::shell {

// A data: address holding the page, so it needs no file and no server.
QUrl NoPortalPage();

} // namespace tumoli::shell
