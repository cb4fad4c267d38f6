/*
 * Keeps the process's four text lists and edits them line by line. A line is found by an exact
 * match, else by a case-blind one. Removing a line also deletes the view row at the same index.
 * Clearing a list moves its lines to the recycle list, re-formatting each line that parses, then
 * empties the view and resets its caption. ProcessLists hands out the one shared instance.
 */
#include "records/file_lists.h"

#include "platform/file_io.h"
#include "platform/text_case.h"

namespace tumoli::records {

using port::FileView;
using port::MainWindowPort;

std::optional<size_t> FindLine(const TextList& list, std::string_view line) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == line) return i;
    for (size_t i = 0; i < list.size(); ++i)
        if (platform::SameText(list[i], line)) return i;
    return std::nullopt;
}

bool ReplaceFileLine(TextList& list, const TFileInfo& record, std::string_view oldLine) {
    const auto at = FindLine(list, oldLine);
    if (!at) return false;
    // The new line takes the same index, so view row i still shows line i; the old text can no
    // longer be found afterwards.
    list[*at] = FormatFileLine(record);
    return true;
}

bool HasSendableFile(const TextList& list) {
    for (const auto& line : list) {
        TFileInfo r;
        // A line with a bad number or too few fields is skipped and does not end the search.
        if (ParseFileLine(line, r) != LineParse::Ok) continue;
        // Because of the short-circuit, FileExists, which looks at the disk, is only called for
        // lines in a send state.
        if (r.State >= fsToSend && r.State <= fsSendFailed && platform::FileExists(r.LocalPath))
            return true;
    }
    return false;
}

bool FileLists::AddLocalFile(const std::string& path, int32_t state) {
    // Always true. There is no duplicate check, so adding one path twice appends two lines.
    CurrentList.push_back(NewLocalFileLine(path, state));
    return true;
}

namespace {

// Shared by the three Remove methods through a pointer to the port's row-delete member, so the
// line and its row go at one index.
bool RemoveLine(TextList& list, std::string_view line, MainWindowPort& port,
                void (MainWindowPort::*deleteRow)(int)) {
    const auto at = FindLine(list, line);
    if (!at) return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
    (port.*deleteRow)(static_cast<int>(*at));
    return true;
}

} // namespace

bool FileLists::RemoveCurrentLine(std::string_view line, MainWindowPort& port) {
    return RemoveLine(CurrentList, line, port, &MainWindowPort::DeleteCurrentRow);
}

bool FileLists::RemoveHistoryLine(std::string_view line, MainWindowPort& port) {
    return RemoveLine(HistoryList, line, port, &MainWindowPort::DeleteHistoryRow);
}

bool FileLists::RemoveHuishouLine(std::string_view line, MainWindowPort& port) {
    return RemoveLine(HuishouList, line, port, &MainWindowPort::DeleteHuishouRow);
}

void FileLists::MoveAllToHuishou(TextList& from) {
    // Reserving once avoids repeated growth of the recycle list while a long list is moved.
    HuishouList.reserve(HuishouList.size() + from.size());
    for (auto& line : from) {
        // Each record is written afresh; a damaged line cannot be parsed and
        // is moved as it stands rather than being lost.
        TFileInfo r;
        if (ParseFileLine(line, r) == LineParse::Ok)
            HuishouList.push_back(FormatFileLine(r));
        else
            HuishouList.push_back(std::move(line));
    }
    // The moved-from strings are left in an unspecified state, so `from` is emptied rather than
    // left holding them.
    from.clear();
}

void FileLists::ClearCurrentList(MainWindowPort& port) {
    // The lines are moved first; the view and the caption are changed only after the list is
    // empty.
    MoveAllToHuishou(CurrentList);
    port.ClearView(FileView::Current);
    port.SetCaption(port::WindowControl::ToSendListButton, "待发送  ::");
}

void FileLists::ClearHistoryList(MainWindowPort& port) {
    MoveAllToHuishou(HistoryList);
    port.ClearView(FileView::History);
    port.SetCaption(port::WindowControl::SentListButton, "已发送  ::");
}

void FileLists::ClearHuishouList(MainWindowPort& port) {
    HuishouList.clear();
    port.ClearView(FileView::Huishou);
    port.SetCaption(port::WindowControl::RecycleListButton, "回收站  ::");
}

FileLists& ProcessLists() {
    // A function-local static, built on the first call and returned to every caller after that.
    static FileLists lists;
    return lists;
}

} // namespace tumoli::records
