/*
 * Creates the named QActions for the three file lists and builds one popup menu per list from
 * app::PopupEntries, mapping each caption back to its action. EnableFor sets every listed action's
 * enabled state from the row's record through app::EnableActions. It runs on presses (PressWatch),
 * on context-menu requests, and on selection or row changes and list switches in the open list.
 * Actions work on OpenView(), the list the pane shows, through the lists, port and tasks in env_.
 * Actions with a key sequence are also added to the window, so their shortcuts work outside the
 * menus.
 */
#include "shell/file_list_menus.h"

#include "app/open_file.h"
#include "download/tasks/thread_load.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>

namespace tumoli::shell {

using port::FileView;

namespace {

// How far into a to-send row a press re-reads it.
constexpr int kRereadEdge = 18;

const FileView kLists[] = {FileView::Current, FileView::History, FileView::Huishou};
// Each menu's name is picked by its FileView's integer value, not by its position in kLists.
const char* const kMenuNames[] = {"PopupMenu2", "PopupMenu3", "PopupMenu4"};

// Presses in a list's viewport, before the view moves the selection.
class PressWatch : public QObject {
public:
    // `onPress` gets the row (-1: none) and how far into the row the press was.
    PressWatch(QListView* view, std::function<void(int row, int x)> onPress)
        : QObject(view), view_(view), onPress_(std::move(onPress)) {
        // The filter sits on the viewport because that is where a list view's mouse events arrive.
        view->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // A press of any button selects the row under it before the view sees the press, so a
        // right press has already moved the selection when the context menu and EnableFor read it.
        if (e->type() == QEvent::MouseButtonPress) {
            const auto* m = static_cast<QMouseEvent*>(e);
            const QModelIndex at = view_->indexAt(m->position().toPoint());
            // A press selects the row under the mouse, any button.
            if (at.isValid() && !view_->selectionModel()->isSelected(at))
                view_->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
            // The press's distance from the row's left edge, or -1 when no row is hit.
            const int x =
                at.isValid() ? m->position().toPoint().x() - view_->visualRect(at).left() : -1;
            onPress_(at.isValid() ? at.row() : -1, x);
        }
        // Returning false still lets the view handle the press itself.
        return false;
    }

private:
    QListView* view_;
    std::function<void(int, int)> onPress_;
};

} // namespace

FileListMenus::FileListMenus(FileListsPane& pane, download::TaskEnvironment& env, QWidget* window)
    : QObject(window), pane_(pane), env_(env), window_(window) {
    // Replaceable, since the file and folder actions open paths only through OpenPath.
    OpenPath = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    MakeAction("act_addfile", "本地添加", {}, [this] { AddFiles(); });
    MakeAction("Act_openfile", "运行文件", {}, [this] { OpenSelectedFile(); });
    MakeAction("act_openInfo", "详细信息", QKeySequence("Ctrl+I"), [this] {
        const auto* r = pane_.FirstSelected(OpenView());
        if (r && !r->InfoUrl.empty()) emit InfoPageRequested(QString::fromStdString(r->InfoUrl));
    });
    MakeAction("act_newdown", "新建下载", QKeySequence("Ctrl+N"),
               [this] { emit NewDownRequested(); });
    MakeAction("act_delfile", "删除文件", QKeySequence(Qt::Key_Delete), [this] { DeleteFiles(); });
    MakeAction("act_clearlist", "清空列表", {}, [this] { ClearOpenList(); });
    MakeAction("act_redownload", "重新下载", {}, [this] { RedownloadSelected(); });
    MakeAction("Act_movetoCurrent", "移动到待发送", {}, [this] { MoveSelectedToCurrent(); });
    MakeAction("Act_openprop", "任务属性", {}, [this] {
        if (const auto* r = pane_.FirstSelected(OpenView())) emit PropertiesRequested(*r);
    });
    MakeAction("Act_openfolder", "打开目录", {}, [this] { OpenSelectedFolder(); });
    MakeAction("act_selectAll", "全选", QKeySequence("Ctrl+A"), [this] { SelectAll(); });

    // Maps the captions from PopupEntries back to action names; act_selectAll has no entry here,
    // so no popup menu shows it.
    const QHash<QString, const char*> byCaption = {
        {"本地添加", "act_addfile"},    {"运行文件", "Act_openfile"},
        {"详细信息", "act_openInfo"},   {"新建下载", "act_newdown"},
        {"删除文件", "act_delfile"},    {"清空列表", "act_clearlist"},
        {"重新下载", "act_redownload"}, {"移动到待发送", "Act_movetoCurrent"},
        {"任务属性", "Act_openprop"},   {"打开目录", "Act_openfolder"}};
    for (const FileView list : kLists) {
        auto* menu = new QMenu(window_);
        menu->setObjectName(kMenuNames[static_cast<int>(list)]);
        for (const auto& caption : app::PopupEntries(list))
            menu->addAction(Action(byCaption.value(QString::fromStdString(caption))));
        menus_[static_cast<int>(list)] = menu;
        ListenTo(list);
    }
    // The button bar shows the actions at all times, so they follow the open
    // list's selection and rows too, not only its presses and menus.
    for (const FileView list : kLists) {
        // Only the open list's changes re-enable the actions; changes in hidden lists are ignored.
        const auto follow = [this, list] {
            if (OpenView() == list) EnableForSelection();
        };
        QListView* view = pane_.View(list);
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, follow);
        connect(view->model(), &QAbstractItemModel::modelReset, this, follow);
        connect(view->model(), &QAbstractItemModel::rowsInserted, this, follow);
        connect(view->model(), &QAbstractItemModel::rowsRemoved, this, follow);
    }
    connect(&pane_, &FileListsPane::OpenListChanged, this, [this] { EnableForSelection(); });
    // Sets the starting state before any selection or list change has happened.
    EnableForSelection();
}

void FileListMenus::EnableForSelection() {
    const FileView list = OpenView();
    // An open menu keeps what it was opened with.
    if (Menu(list)->isVisible()) return;
    // The row the actions will work on, whichever row is the current one.
    EnableFor(list, app::MenuTrigger::Press, pane_.FirstSelectedRow(list));
}

QAction* FileListMenus::MakeAction(const char* name, const char* caption, const QKeySequence& keys,
                                   std::function<void()> run) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(name);
    if (!keys.isEmpty()) {
        a->setShortcut(keys);
        // WindowShortcut lets the keys fire from anywhere in the window the action is added to.
        a->setShortcutContext(Qt::WindowShortcut);
        window_->addAction(a);
    }
    // The checked flag from triggered is dropped; run takes no arguments.
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_.insert(name, a);
    return a;
}

void FileListMenus::ListenTo(FileView list) {
    QListView* view = pane_.View(list);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QListView::customContextMenuRequested, this,
            [this, list, view](const QPoint& at) {
                EnableFor(list, app::MenuTrigger::Popup, pane_.FirstSelectedRow(list));
                Menu(list)->popup(view->viewport()->mapToGlobal(at));
            });
    new PressWatch(view, [this, list](int row, int x) {
        EnableFor(list, app::MenuTrigger::Press, row);
        // The row's left edge (its picture) re-reads the row from its line.
        if (list == FileView::Current && row >= 0 && x < kRereadEdge && env_.Port)
            env_.Port->UpdateCurrentRow(row, "");
    });
    connect(view, &QListView::doubleClicked, this, [this, list](const QModelIndex& at) {
        if (const auto* r = pane_.Model(list).RecordAt(at.row())) emit PropertiesRequested(*r);
    });
}

FileView FileListMenus::OpenView() const {
    // An out-of-range OpenList falls to the nearest end: 0 becomes 1, giving kLists[0] (Current),
    // and 5 becomes 3, giving kLists[2] (Huishou).
    return kLists[std::clamp(pane_.OpenList(), 1, 3) - 1];
}

void FileListMenus::EnableFor(FileView list, app::MenuTrigger trigger, int row) {
    const auto* record = pane_.Model(list).RecordAt(row);
    // A damaged row gets its own fixed set of states, whatever the trigger; otherwise the result
    // also depends on whether the list has any rows.
    const auto s =
        pane_.Model(list).IsDamaged(row)
            ? app::EnableActionsForDamagedRow()
            : app::EnableActions(list, trigger, record, pane_.Model(list).rowCount() > 0);
    // act_selectAll is not in this table, so EnableFor never disables it.
    const std::pair<const char*, bool> states[] = {
        {"act_addfile", s.AddFile},       {"act_newdown", s.NewDown},
        {"act_openInfo", s.OpenInfo},     {"Act_openfile", s.OpenFile},
        {"act_delfile", s.DelFile},       {"act_clearlist", s.ClearList},
        {"act_redownload", s.Redownload}, {"Act_movetoCurrent", s.MoveToCurrent},
        {"Act_openprop", s.OpenProp},     {"Act_openfolder", s.OpenFolder}};
    for (const auto& [name, enabled] : states)
        Action(name)->setEnabled(enabled);
}

void FileListMenus::AddFiles() {
    // A cancelled dialog gives no paths; AddLocalFiles is still called with none, and the view is
    // refreshed all the same.
    const QStringList chosen =
        QFileDialog::getOpenFileNames(window_, QString(), QString(), "所有文件(*.*) (*)");
    std::vector<std::string> paths;
    for (const auto& p : chosen)
        paths.push_back(p.toStdString());
    app::AddLocalFiles(paths, *env_.Lists);
    env_.Port->RefreshCurrentView();
}

void FileListMenus::DeleteFiles() {
    const FileView list = OpenView();
    app::DeleteLines(list, pane_.SelectedLines(list), *env_.Lists, *env_.Port);
}

void FileListMenus::ClearOpenList() {
    const FileView list = OpenView();
    // Only a Yes answer clears the list; No or a closed box leaves it as it is.
    if (env_.Port->MessageBox(app::ClearQuestion(list), "提醒", port::BoxButtons::YesNo) !=
        port::BoxAnswer::Yes)
        return;
    app::ClearList(list, *env_.Lists, *env_.Port);
}

void FileListMenus::SelectAll() {
    const FileView list = OpenView();
    // On the to-send list, Ctrl+A also checks every row in the lists and refreshes the view before
    // selecting all of its rows.
    if (list == FileView::Current) {
        app::CheckAllCurrent(*env_.Lists);
        pane_.RefreshView(list);
    }
    pane_.View(list)->selectAll();
}

void FileListMenus::RedownloadSelected() {
    const FileView list = OpenView();
    const auto lines = pane_.SelectedLines(list);
    // Only the first selected line is redownloaded; with nothing selected nothing happens.
    if (lines.empty()) return;
    // A download starts only when app::Redownload returns an order.
    if (auto order = app::Redownload(list, lines.front(), *env_.Lists, *env_.Tasks, *env_.Port))
        download::TThreadLoad::Start(env_, std::move(*order));
}

void FileListMenus::MoveSelectedToCurrent() {
    // The rows of the list that is open: a hidden list keeps its selection.
    const FileView from = OpenView();
    // Moving the to-send list's rows to itself does nothing.
    if (from == FileView::Current) return;
    app::MoveToCurrent(from, pane_.SelectedLines(from), *env_.Lists, *env_.Port);
}

void FileListMenus::OpenSelectedFile() {
    const auto* r = pane_.FirstSelected(OpenView());
    if (!r) return;
    const std::string path = r->LocalPath;
    // Nothing returns at once, AskFirst opens the path only after a Yes, and Open opens it
    // straight away.
    switch (app::DecideOpenFile(path)) {
    case app::OpenDecision::Nothing:
        return;
    case app::OpenDecision::AskFirst:
        if (env_.Port->MessageBox(app::kTextRunQuestion, app::kCaptionRunQuestion,
                                  port::BoxButtons::YesNoDefaultNo) != port::BoxAnswer::Yes)
            return;
        break;
    case app::OpenDecision::Open:
        break;
    }
    OpenPath(QString::fromStdString(path));
}

void FileListMenus::OpenSelectedFolder() {
    const auto* r = pane_.FirstSelected(OpenView());
    if (!r) return;
    // FolderToOpen may give no folder, and then nothing is opened.
    if (const auto folder = app::FolderToOpen(r->LocalPath))
        OpenPath(QString::fromStdString(*folder));
}

} // namespace tumoli::shell
