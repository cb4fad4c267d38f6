#pragma once
// The actions of the three file lists (to send, sent, recycle bin): which
// menu entries a row enables, and what delete, clear, move back, re-download,
// add and select-all do to the lists. The window's menus and buttons call
// these on the GUI thread with the lines of the selected rows; each takes
// TaskLock itself while it changes a list, and finds every record again by
// its line text at that moment, so work of other threads is never lost.

#include "download/tasks/task_registry.h"
#include "download/tasks/thread_load.h"
#include "port/main_window_port.h"
#include "records/file_lists.h"

#include <optional>
#include <string>
#include <vector>

namespace tumoli::app {

// The list that is open; the values follow FileListsPane's numbering less one.
using port::FileView;

// Where the enabling is decided: the list's popup menu opening, or a mouse
// press in the list.
enum class MenuTrigger { Popup, Press };

struct ActionStates {
    bool AddFile = true;        // "本地添加"
    bool NewDown = true;        // "新建下载"
    bool OpenInfo = false;      // "详细信息"
    bool OpenFile = false;      // "运行文件"
    bool DelFile = false;       // "删除文件"
    bool ClearList = false;     // "清空列表"
    bool Redownload = false;    // "重新下载"
    bool MoveToCurrent = false; // "移动到待发送"
    bool OpenProp = false;      // "任务属性"
    bool OpenFolder = false;    // "打开目录"
    bool operator==(const ActionStates&) const = default;
};

// `row` is the row under the mouse (a press) or the first selected row (a
// menu); nothing when there is none.
ActionStates EnableActions(FileView list, MenuTrigger trigger, const records::TFileInfo* row,
                           bool viewHasRows);
// A row whose line cannot be read as a record: nothing is known of its file,
// so it can only be deleted, or cleared with its list.
ActionStates EnableActionsForDamagedRow();

// The menu entries of each list's popup, in menu order, by caption.
const std::vector<std::string>& PopupEntries(FileView list);

// Deletes the selected lines: from the to-send and sent lists to the recycle
// bin (downloading rows stay), from the recycle bin for good. A line is
// appended only when it was removed. No file on disk is touched.
void DeleteLines(FileView list, const std::vector<std::string>& lines, records::FileLists& lists,
                 port::MainWindowPort& port);

// The question before clearing, and the clearing on Yes.
std::string ClearQuestion(FileView list);
void ClearList(FileView list, records::FileLists& lists, port::MainWindowPort& port);

// Moves the selected lines of the sent or recycle list back to the to-send
// list; states 2 and 3 become 1, others stay.
void MoveToCurrent(FileView list, const std::vector<std::string>& lines, records::FileLists& lists,
                   port::MainWindowPort& port);

// Re-downloads the row's file: its line goes to state 0 in the to-send list
// and the order for the task is returned. Nothing when the address is not
// http, the line is gone, or its download task still runs.
std::optional<download::TaskOrder> Redownload(FileView list, const std::string& line,
                                              records::FileLists& lists,
                                              const download::TaskRegistry& tasks,
                                              port::MainWindowPort& port);

// Adds files to the to-send list in state 1: only existing regular files
// whose names a list line can hold (no TAB, CR or LF). The number added.
size_t AddLocalFiles(const std::vector<std::string>& paths, records::FileLists& lists);

// Ticks every line of the to-send list.
void CheckAllCurrent(records::FileLists& lists);

} // namespace tumoli::app
