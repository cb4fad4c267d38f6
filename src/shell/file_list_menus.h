#pragma once
// The file actions of the three lists (ActionList1): the actions under their
// names (act_addfile, Act_openfile, act_delfile ...), the popup menus
// PopupMenu2 (to send), PopupMenu3 (sent) and PopupMenu4 (recycle bin), the
// enabling of the actions on each menu and each press in a list, and what
// each action does. The rules live in app/file_actions; this class only
// reads the selection, asks, and opens files through the desktop.
//
// GUI thread only; owned by the main window, which shows the windows the
// signals ask for.

#include "app/file_actions.h"
#include "download/tasks/task_environment.h"
#include "shell/file_lists_pane.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;

namespace tumoli::shell {

class FileListMenus : public QObject {
    Q_OBJECT
public:
    // The actions' shortcuts work anywhere in `window`.
    FileListMenus(FileListsPane& pane, download::TaskEnvironment& env, QWidget* window);

    QAction* Action(const char* name) const { return actions_.value(name); }
    QMenu* Menu(port::FileView list) const { return menus_[static_cast<int>(list)]; }

    // Enables the actions as the list's popup (Popup) or a press on `row`
    // (Press, -1 for no row) decides.
    void EnableFor(port::FileView list, app::MenuTrigger trigger, int row);
    // Enables them for the open list's current selection, as a press on its
    // current row (or its first selected one) would.
    void EnableForSelection();
    // The list that is open.
    port::FileView OpenView() const;

    // How files and folders reach the desktop's default handler; tests
    // replace it.
    std::function<void(const QString& path)> OpenPath;

signals:
    void NewDownRequested();
    void InfoPageRequested(const QString& url);
    void PropertiesRequested(const records::TFileInfo& record);

private:
    QAction* MakeAction(const char* name, const char* caption, const QKeySequence& keys,
                        std::function<void()> run);
    void ListenTo(port::FileView list);
    void AddFiles();
    void DeleteFiles();
    void ClearOpenList();
    void SelectAll();
    void RedownloadSelected();
    void MoveSelectedToCurrent();
    void OpenSelectedFile();
    void OpenSelectedFolder();

    FileListsPane& pane_;
    download::TaskEnvironment& env_;
    QWidget* window_;
    QHash<QString, QAction*> actions_;
    QMenu* menus_[3] = {};
};

} // namespace tumoli::shell
