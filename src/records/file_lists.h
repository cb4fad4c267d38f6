#pragma once
// The four process-wide lists and the operations on them. Every change to a
// list is made while the caller holds TaskLock; the operations that touch a
// view call the main-window port, whose view operations take ViewLock.

#include "port/main_window_port.h"
#include "records/file_info.h"
#include "records/list_file.h"

#include <optional>

namespace tumoli::records {

// Index of the first line equal to `line`, else of the first one equal to it
// without regard to letter case. The exact match comes first because the
// lines hold file paths: "Song.mp3" and "song.mp3" are two files here, and
// the one sought must not be mistaken for its twin.
std::optional<size_t> FindLine(const TextList& list, std::string_view line);

// Replaces the line FindLine finds for `oldLine` with the record's line;
// false when there is none.
bool ReplaceFileLine(TextList& list, const TFileInfo& record, std::string_view oldLine);

// True when some line has state 1, 2 or 3 and names an existing local file.
bool HasSendableFile(const TextList& list);

struct FileLists {
    TextList CurrentList; // to send
    TextList HistoryList; // sent
    TextList HuishouList; // recycle
    TextList BtDevList;   // phones of the last scan

    bool AddLocalFile(const std::string& path, int32_t state);
    void AddHistoryLine(std::string_view line) { HistoryList.emplace_back(line); }
    void AddHuishouLine(std::string_view line) { HuishouList.emplace_back(line); }

    // Delete the first matching line and the view row of the same index.
    bool RemoveCurrentLine(std::string_view line, port::MainWindowPort& port);
    bool RemoveHistoryLine(std::string_view line, port::MainWindowPort& port);
    bool RemoveHuishouLine(std::string_view line, port::MainWindowPort& port);

    // Move every line to the recycle list (the sent and to-send lists) or
    // drop them for good (the recycle list), then empty the view.
    void ClearCurrentList(port::MainWindowPort& port);
    void ClearHistoryList(port::MainWindowPort& port);
    void ClearHuishouList(port::MainWindowPort& port);

private:
    void MoveAllToHuishou(TextList& from);
};

// The lists of this process.
FileLists& ProcessLists();

} // namespace tumoli::records
