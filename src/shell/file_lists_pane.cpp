/*
 * Builds the three header-and-view pairs under the hint bar and keeps the open view the only one
 * with height. Each view shows a list of records::FileLists: RefreshView rebuilds the whole model
 * from its list, while UpdateCurrentRow, AppendCurrentRow and DeleteRow apply single changes, each
 * checked against the current line or the view's generation so that one a rebuild has already
 * overtaken is dropped. Rebuilds and clears count the generation up under TaskLock, and model
 * changes happen under ViewLock, taken after TaskLock where both are held. Header captions are
 * recounted from the list sizes after each change.
 */
#include "shell/file_lists_pane.h"

#include "records/file_rows.h"
#include "records/locks.h"
#include "shell/file_list_model.h"
#include "shell/file_row_delegate.h"
#include "shell/named_button.h"
#include "shell/window_names.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

namespace tumoli::shell {

using port::FileView;

namespace {
// Index i of each of these arrays describes the same list; models_[i] is built for kViews[i] while
// Model(view) finds it by static_cast<int>(view), so this order must follow the enum's values.
const FileView kViews[] = {FileView::Current, FileView::History, FileView::Huishou};
const port::WindowControl kHeaders[] = {port::WindowControl::ToSendListButton,
                                        port::WindowControl::SentListButton,
                                        port::WindowControl::RecycleListButton};
const char* const kViewNames[] = {"lv_currentFileList", "lv_historyFileList", "lv_huishouFilelist"};

QString Caption(FileView view, size_t lines) {
    return QString::fromStdString(records::HeaderCaption(view, lines));
}
} // namespace

FileListsPane::FileListsPane(records::FileLists& lists, QWidget* parent)
    : QWidget(parent), lists_(lists) {
    // The dynamic properties listHeader and open select these rules, so the open header turns blue
    // once its property changes and it is polished again.
    setStyleSheet(
        "QPushButton[listHeader=\"true\"] { text-align: left; padding-left: 6px; border: 1px solid "
        "#9cbbe0;"
        "  background: #dbe8f7; color: black; }"
        "QPushButton[listHeader=\"true\"][open=\"true\"] { background: #2f78c4; color: white; }"
        "#pnl_hint { background: #fff7d6; border: 1px solid #e0c96b; }");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    hintBar_ = new QWidget(this);
    hintBar_->setObjectName("pnl_hint");
    hintBar_->setFixedHeight(kHintHeight);
    auto* h = new QHBoxLayout(hintBar_);
    h->setContentsMargins(4, 0, 2, 0);
    hintLabel_ = new QLabel(hintBar_);
    hintLabel_->setObjectName("lb_hint");
    hintLabel_->setTextFormat(Qt::PlainText); // hints carry titles from the portal
    auto* close = NamedButton(hintBar_, "RzBmpButton1", "×");
    close->setFixedSize(12, 12);
    connect(close, &QPushButton::clicked, this, [this] { HideHintBar(); });
    h->addWidget(hintLabel_, 1);
    h->addWidget(close);
    // Hidden until ShowHintBar; while hidden it takes none of the room.
    hintBar_->hide();
    v->addWidget(hintBar_);

    for (int i = 0; i < 3; ++i) {
        headers_[i] = NamedButton(this, NameOf(kHeaders[i]), Caption(kViews[i], 0));
        headers_[i]->setProperty("listHeader", true);
        headers_[i]->setFixedHeight(kHeaderHeight);
        // Header i opens list i + 1, the 1-based numbering SetOpenList takes.
        connect(headers_[i], &QPushButton::clicked, this, [this, i] { SetOpenList(i + 1); });
        models_[i] = new FileListModel(kViews[i], this);
        views_[i] = new QListView(this);
        views_[i]->setObjectName(kViewNames[i]);
        views_[i]->setModel(models_[i]);
        // False selects the file-list drawing: thumbnails and the wider text offsets.
        views_[i]->setItemDelegate(new FileRowDelegate(false, views_[i]));
        views_[i]->setSelectionMode(QAbstractItemView::ExtendedSelection);
        views_[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        views_[i]->setUniformItemSizes(true);
        v->addWidget(headers_[i]);
        v->addWidget(views_[i]);
    }
}

void FileListsPane::SetRoom(int height) {
    room_ = height;
    // Lays out again at once so the open view takes the new height.
    SetOpenList(openList_);
}

void FileListsPane::SetOpenList(int list) {
    // With room 400 and the 20-pixel hint bar shown the open view gets 380, hidden it gets 400;
    // room 10 with the bar shown gives max(0, -10) = 0.
    if (list < 1 || list > 3) return;
    openList_ = list;
    // The hint bar counts while it is shown, even in a window that is not.
    const int height = std::max(0, room_ - (hintBar_->isHidden() ? 0 : hintBar_->height()));
    for (int i = 0; i < 3; ++i) {
        const bool open = i + 1 == list;
        views_[i]->setFixedHeight(open ? height : 0);
        views_[i]->setVisible(open);
        headers_[i]->setProperty("open", open);
        // The style sheet reads the open property only when the widget is polished, so without
        // this pair the header keeps its old colours.
        headers_[i]->style()->unpolish(headers_[i]);
        headers_[i]->style()->polish(headers_[i]);
    }
    // Sent even when the open list did not change, as a resize or the hint bar also calls this.
    emit OpenListChanged(list);
}

void FileListsPane::SetHeaderCaptions() {
    // The list sizes are read under TaskLock, the lock under which workers change the lists.
    std::lock_guard task(records::TaskLock());
    headers_[0]->setText(Caption(FileView::Current, lists_.CurrentList.size()));
    headers_[1]->setText(Caption(FileView::History, lists_.HistoryList.size()));
    headers_[2]->setText(Caption(FileView::Huishou, lists_.HuishouList.size()));
}

uint64_t FileListsPane::Generation(FileView view) const {
    return generations_[static_cast<int>(view)];
}

void FileListsPane::RefreshView(FileView view) {
    {
        std::lock_guard task(records::TaskLock());
        // Counted up before the rebuild: a worker append queued at generation 5 is already in the
        // rebuilt rows, and with the count now 6 AppendCurrentRow drops it instead of adding it
        // twice.
        ++generations_[static_cast<int>(view)];
        // ViewLock is taken inside TaskLock, the same order as UpdateCurrentRow and ClearView.
        std::lock_guard viewLock(records::ViewLock());
        const records::TextList& lines = view == FileView::Current   ? lists_.CurrentList
                                         : view == FileView::History ? lists_.HistoryList
                                                                     : lists_.HuishouList;
        Model(view).Rebuild(lines);
    }
    // Outside the locked block, as SetHeaderCaptions takes TaskLock itself.
    SetHeaderCaptions();
}

void FileListsPane::UpdateCurrentRow(int index, const std::string& line,
                                     const std::string& progressText) {
    {
        std::lock_guard task(records::TaskLock());
        std::lock_guard viewLock(records::ViewLock());
        const auto& lines = lists_.CurrentList;
        // A line that moved since (a row deleted before it) is not given the
        // progress of another.
        if (index >= 0 && index < static_cast<int>(lines.size()) &&
            lines[static_cast<size_t>(index)] == line)
            Model(FileView::Current).UpdateRow(index, line, progressText);
    }
    SetHeaderCaptions();
}

void FileListsPane::AppendCurrentRow(const std::string& line, uint64_t generation) {
    {
        std::lock_guard viewLock(records::ViewLock());
        // Only ViewLock here: the generation is atomic, and a mismatch means a rebuild has already
        // shown this line.
        if (generation == Generation(FileView::Current)) Model(FileView::Current).AppendRow(line);
    }
    SetHeaderCaptions();
}

void FileListsPane::DeleteRow(FileView view, int index, uint64_t generation) {
    {
        std::lock_guard viewLock(records::ViewLock());
        // The model ignores an index out of range, so a matching generation with a bad index
        // changes nothing.
        if (generation == Generation(view)) Model(view).DeleteRow(index);
    }
    SetHeaderCaptions();
}

void FileListsPane::ClearView(FileView view) {
    std::lock_guard task(records::TaskLock());
    ++generations_[static_cast<int>(view)];
    std::lock_guard viewLock(records::ViewLock());
    Model(view).Clear();
}

std::vector<std::string> FileListsPane::SelectedLines(FileView view) const {
    // selectedRows gives no row order, so the rows are sorted to return the lines top to bottom.
    QModelIndexList rows = View(view)->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> lines;
    for (const auto& row : rows)
        lines.push_back(models_[static_cast<int>(view)]->LineAt(row.row()));
    return lines;
}

int FileListsPane::FirstSelectedRow(FileView view) const {
    int first = -1;
    // A plain minimum over the selection, -1 when nothing is selected.
    for (const auto& r : View(view)->selectionModel()->selectedRows())
        if (first < 0 || r.row() < first) first = r.row();
    return first;
}

const records::TFileInfo* FileListsPane::FirstSelected(FileView view) const {
    const int first = FirstSelectedRow(view);
    // Also nullptr when the first selected row is damaged, as RecordAt gives no record for it.
    return first < 0 ? nullptr : models_[static_cast<int>(view)]->RecordAt(first);
}

void FileListsPane::ShowHintBar(const QString& text) {
    hintLabel_->setText(text);
    hintBar_->show();
    // Lays out again so the open view gives up the bar's height.
    SetOpenList(openList_);
}

void FileListsPane::HideHintBar() {
    hintBar_->hide();
    // Lays out again so the open view takes back the bar's height.
    SetOpenList(openList_);
}

} // namespace tumoli::shell
