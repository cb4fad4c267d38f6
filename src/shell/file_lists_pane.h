#pragma once
// The file lists of the main window as an accordion: the headers
// btn_current (to send), btn_history (sent) and btn_huishou (recycle bin),
// each over its view (lv_currentFileList, lv_historyFileList,
// lv_huishouFilelist) of which only the open one has height, and the hint
// bar pnl_hint above them. The views show the process lists; the header
// captions count their lines.
//
// GUI thread only: workers reach it through the main-window port, which
// hands every call over. Rebuilds take ViewLock themselves, and TaskLock
// where they read a list.

#include "port/main_window_port.h"
#include "records/file_lists.h"
#include "shell/file_list_model.h"

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace tumoli::shell {

class FileListsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 20;
    static constexpr int kHintHeight = 20;

    FileListsPane(records::FileLists& lists, QWidget* parent);

    int OpenList() const { return openList_; }
    // 1 to send, 2 sent, 3 recycle bin; anything else is ignored. The open
    // list takes the room less the hint bar when that is shown.
    void SetOpenList(int list);
    // The height the open list and the hint bar share; the window sets it
    // whenever its own size changes, and the open list follows at once.
    void SetRoom(int height);

    // Worker changes reach the views later than the lists: a view rebuilt
    // meanwhile shows them already. Each change is therefore made against
    // the view's generation, which every rebuild and clear counts up (under
    // TaskLock, where a worker reads it as it changes its list), and one
    // made against an older generation is left out. Row i shows line i.
    uint64_t Generation(port::FileView view) const;

    void RefreshView(port::FileView view);
    // Row `index` takes line `index` again with the progress text, when that
    // is still `line`, the line the progress belongs to.
    void UpdateCurrentRow(int index, const std::string& line, const std::string& progressText);
    // A row at the end of the to-send view for `line`, the line that was the
    // last of the list when the row was asked for.
    void AppendCurrentRow(const std::string& line, uint64_t generation);
    void DeleteRow(port::FileView view, int index, uint64_t generation);
    void ClearView(port::FileView view);
    void SetHeaderCaptions();
    FileListModel& Model(port::FileView view) { return *models_[static_cast<int>(view)]; }
    QListView* View(port::FileView view) const { return views_[static_cast<int>(view)]; }
    // The lines of the view's selected rows, top to bottom.
    std::vector<std::string> SelectedLines(port::FileView view) const;
    // The lowest selected row, -1 with none: the row the one-file actions
    // work on, so also the row that enables them.
    int FirstSelectedRow(port::FileView view) const;
    // The record of the first selected row; nullptr when none is selected.
    const records::TFileInfo* FirstSelected(port::FileView view) const;

    void ShowHintBar(const QString& text);
    void HideHintBar();

signals:
    // After every SetOpenList, the same list again included.
    void OpenListChanged(int list);

private:
    records::FileLists& lists_;
    QWidget* hintBar_;
    QLabel* hintLabel_;
    QPushButton* headers_[3] = {};
    QListView* views_[3] = {};
    FileListModel* models_[3] = {};
    std::atomic<uint64_t> generations_[3] = {};
    int openList_ = 1;
    int room_ = 0;
};

} // namespace tumoli::shell
