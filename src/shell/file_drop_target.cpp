/*
 * Installs an event filter on the main window that accepts drags carrying at least one local file.
 * On a drop it passes the local paths to app::AddLocalFiles, refreshes the current view and raises
 * and activates the window.
 */
#include "shell/file_drop_target.h"

#include "app/file_actions.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tumoli::shell {

namespace {
// True as soon as one URL is a local file, so a drop that mixes local files with other URLs still
// qualifies.
bool HasLocalFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return true;
    return false;
}
} // namespace

FileDropTarget::FileDropTarget(QWidget* window, records::FileLists& lists,
                               port::MainWindowPort& port)
    : QObject(window), window_(window), lists_(lists), port_(port) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    // Accepting enter and move is what lets the drop arrive at all; other drags go on to the
    // window.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* e = static_cast<QDropEvent*>(event);
        if (HasLocalFiles(e->mimeData())) {
            e->acceptProposedAction();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::Drop) return false;
    auto* e = static_cast<QDropEvent*>(event);
    // The drop is always taken, also when nothing of it can be added.
    e->acceptProposedAction();
    // A hidden window still takes the drop but adds nothing.
    if (!window_->isVisible()) return true;
    std::vector<std::string> paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    app::AddLocalFiles(paths, lists_);
    port_.RefreshCurrentView();
    window_->raise();
    window_->activateWindow();
    return true;
}

} // namespace tumoli::shell
