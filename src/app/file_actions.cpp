/*
 * Carries out the file-list actions on FileLists for the three views. Each view's enabling rules
 * come from a small table indexed by FileView. Every action that changes a list takes TaskLock and
 * finds each selected line again by its text. A line is written into another list only when the
 * Remove call reports that it was still there. DeleteLines and ClearList refresh the views after
 * releasing the lock; MoveToCurrent and Redownload refresh them while the lock is still held.
 */
#include "app/file_actions.h"

#include "platform/file_io.h"
#include "platform/text_case.h"
#include "records/locks.h"

#include <mutex>
#include <sys/stat.h>

namespace tumoli::app {

using records::FileLists;
using records::TextList;
using records::TFileInfo;

namespace {

// How "重新下载" reads the row's address; each list (and, in the to-send
// list, each trigger) has its own rule.
enum class RedownloadRule {
    HttpOrFtpPrefix,     // lower-cased, starts with "http://" or "ftp"
    ContainsHttp,        // lower-cased, contains "http://"
    TrimmedContainsHttp, // blanks trimmed, contains "http://" as written
};

// popup and press pick which RedownloadRule EnableActions applies for each MenuTrigger;
// canMoveToCurrent decides "移动到待发送".
struct ListRules {
    RedownloadRule popup;
    RedownloadRule press;
    bool canMoveToCurrent;
};

// The table is indexed by the FileView's integer value, so its rows must stay in the order
// Current, History, Huishou (0, 1, 2), and list must be one of those three values.
const ListRules& RulesOf(FileView list) {
    static const ListRules kRules[] = {
        {RedownloadRule::HttpOrFtpPrefix, RedownloadRule::ContainsHttp, false},           // to send
        {RedownloadRule::ContainsHttp, RedownloadRule::ContainsHttp, true},               // sent
        {RedownloadRule::TrimmedContainsHttp, RedownloadRule::TrimmedContainsHttp, true}, // bin
    };
    return kRules[static_cast<int>(list)];
}

bool Allows(RedownloadRule rule, const std::string& url) {
    const std::string lower = platform::LowerCaseAscii(url);
    switch (rule) {
    case RedownloadRule::HttpOrFtpPrefix:
        return lower.rfind("http://", 0) == 0 || lower.rfind("ftp", 0) == 0;
    case RedownloadRule::ContainsHttp:
        return lower.find("http://") != std::string::npos;
    case RedownloadRule::TrimmedContainsHttp:
        return platform::TrimBlanks(url).find("http://") != std::string_view::npos;
    }
    return false;
}

TextList& ListOf(FileView list, FileLists& lists) {
    switch (list) {
    case FileView::Current:
        return lists.CurrentList;
    case FileView::History:
        return lists.HistoryList;
    case FileView::Huishou:
        break;
    }
    // Huishou ends up here, and so does any value outside the enum.
    return lists.HuishouList;
}

// Returns whether the line was found and removed. Callers skip the line on false, because another
// thread has already taken it.
bool RemoveFrom(FileView list, const std::string& line, FileLists& lists,
                port::MainWindowPort& port) {
    switch (list) {
    case FileView::Current:
        return lists.RemoveCurrentLine(line, port);
    case FileView::History:
        return lists.RemoveHistoryLine(line, port);
    case FileView::Huishou:
        break;
    }
    return lists.RemoveHuishouLine(line, port);
}

void RefreshView(FileView list, port::MainWindowPort& port) {
    switch (list) {
    case FileView::Current:
        port.RefreshCurrentView();
        return;
    case FileView::History:
        port.RefreshHistoryView();
        return;
    case FileView::Huishou:
        port.RefreshHuishouView();
        return;
    }
}

bool NameFitsALine(const std::string& path) {
    return path.find_first_of("\t\r\n") == std::string::npos;
}

} // namespace

ActionStates EnableActions(FileView list, MenuTrigger trigger, const TFileInfo* row,
                           bool viewHasRows) {
    const ListRules& rules = RulesOf(list);
    ActionStates s;
    // With no row, only ClearList changes, and only when the view has rows. AddFile and NewDown
    // keep their default of true.
    if (!row) {
        s.ClearList = viewHasRows;
        return s;
    }
    s.OpenInfo = !row->InfoUrl.empty();
    s.DelFile = s.ClearList = s.OpenProp = s.OpenFile = s.OpenFolder = true;
    s.MoveToCurrent = rules.canMoveToCurrent;
    s.Redownload = Allows(trigger == MenuTrigger::Popup ? rules.popup : rules.press, row->DownUrl);
    return s;
}

ActionStates EnableActionsForDamagedRow() {
    ActionStates s;
    s.DelFile = s.ClearList = true;
    return s;
}

const std::vector<std::string>& PopupEntries(FileView list) {
    static const std::vector<std::string> kCurrent{"本地添加", "运行文件", "详细信息",
                                                   "新建下载", "删除文件", "清空列表",
                                                   "重新下载", "任务属性", "打开目录"};
    static const std::vector<std::string> kOthers{"详细信息", "运行文件", "删除文件",
                                                  "清空列表", "重新下载", "移动到待发送",
                                                  "任务属性", "打开目录"};
    // The to-send list offers "本地添加" and "新建下载" but not "移动到待发送"; the other two lists are the
    // reverse.
    return list == FileView::Current ? kCurrent : kOthers;
}

void DeleteLines(FileView list, const std::vector<std::string>& lines, FileLists& lists,
                 port::MainWindowPort& port) {
    {
        // The inner scope releases TaskLock before the views are refreshed.
        std::lock_guard lock(records::TaskLock());
        for (const auto& line : lines) {
            TFileInfo r;
            const bool parsed = records::ParseFileLine(line, r) == records::LineParse::Ok;
            // A line that cannot be parsed is not recognised as downloading, so it can still be
            // deleted.
            if (list == FileView::Current && parsed && r.State == records::fsDownloading) continue;
            // Removed first; a line another thread took meanwhile is not
            // appended, so no record turns up twice.
            if (!RemoveFrom(list, line, lists, port)) continue;
            // From the recycle bin, removal is final, because nothing is appended.
            if (list != FileView::Huishou) lists.AddHuishouLine(line);
        }
    }
    // The recycle bin changes in every case: it gains lines, or loses them when it is the list
    // itself. It is refreshed once here, so the next line skips it.
    port.RefreshHuishouView();
    if (list != FileView::Huishou) RefreshView(list, port);
}

std::string ClearQuestion(FileView list) {
    return list == FileView::Huishou ? "确认要清空文件列表么？不可恢复" : "确认要清空文件列表么？";
}

void ClearList(FileView list, FileLists& lists, port::MainWindowPort& port) {
    {
        std::lock_guard lock(records::TaskLock());
        switch (list) {
        case FileView::Current:
            lists.ClearCurrentList(port);
            break;
        case FileView::History:
            lists.ClearHistoryList(port);
            break;
        case FileView::Huishou:
            lists.ClearHuishouList(port);
            break;
        }
    }
    port.RefreshHuishouView();
    if (list != FileView::Huishou) RefreshView(list, port);
}

void MoveToCurrent(FileView list, const std::vector<std::string>& lines, FileLists& lists,
                   port::MainWindowPort& port) {
    // The to-send list is the target itself, so nothing moves.
    if (list == FileView::Current) return;
    std::lock_guard lock(records::TaskLock());
    for (const auto& line : lines) {
        TFileInfo r;
        // Unparsable lines stay where they are, because there is no record to re-format.
        if (records::ParseFileLine(line, r) != records::LineParse::Ok) continue;
        if (!RemoveFrom(list, line, lists, port)) continue;
        // Example: a fsDownloadFailed record keeps its state when moved; only sent and send-failed
        // records turn back into fsToSend.
        if (r.State == records::fsSent || r.State == records::fsSendFailed)
            r.State = records::fsToSend;
        // The re-formatted text is appended, so it can differ from the selected line when the
        // state changed.
        lists.CurrentList.push_back(records::FormatFileLine(r));
    }
    port.RefreshCurrentView();
    RefreshView(list, port);
}

std::optional<download::TaskOrder> Redownload(FileView list, const std::string& line,
                                              FileLists& lists, const download::TaskRegistry& tasks,
                                              port::MainWindowPort& port) {
    TFileInfo r;
    // Parsing and the address check use no shared data, so they run before the lock is taken.
    if (records::ParseFileLine(line, r) != records::LineParse::Ok) return std::nullopt;
    const std::string url(platform::TrimBlanks(r.DownUrl));
    if (url.find("http://") == std::string::npos) return std::nullopt;
    std::lock_guard lock(records::TaskLock());
    // A second task on the same file would write it twice at once.
    if (tasks.FindByLine(line)) return std::nullopt;
    TextList& from = ListOf(list, lists);
    const auto at = records::FindLine(from, line);
    // Another thread moved or removed the line since it was selected.
    if (!at) return std::nullopt;
    r.State = records::fsDownloading;
    const std::string newLine = records::FormatFileLine(r);
    if (list == FileView::Current) {
        // In the to-send list, the line is rewritten in place and keeps its row.
        from[*at] = newLine;
    } else {
        RemoveFrom(list, line, lists, port);
        lists.CurrentList.push_back(newLine);
        RefreshView(list, port);
    }
    port.RefreshCurrentView();
    download::TaskOrder order;
    order.URL = url;
    // The folder keeps everything up to and including the last '/': "/home/u/a.txt" gives
    // "/home/u/". With no '/', npos + 1 wraps to 0 and the folder is empty.
    order.Folder = r.LocalPath.substr(0, r.LocalPath.rfind('/') + 1);
    order.FileName = r.FileName;
    order.DisplayName = r.Title;
    order.InfoURL = r.InfoUrl;
    // The task gets the state-0 text, which is the text now stored in the to-send list.
    order.RecordLine = newLine;
    return order;
}

size_t AddLocalFiles(const std::vector<std::string>& paths, FileLists& lists) {
    size_t added = 0;
    std::lock_guard lock(records::TaskLock());
    for (const auto& path : paths) {
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file is accepted.
        if (!NameFitsALine(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        lists.AddLocalFile(path, records::fsToSend);
        ++added;
    }
    return added;
}

void CheckAllCurrent(FileLists& lists) {
    std::lock_guard lock(records::TaskLock());
    for (auto& line : lists.CurrentList) {
        TFileInfo r;
        // Unparsable lines are left unchanged and unticked.
        if (records::ParseFileLine(line, r) != records::LineParse::Ok) continue;
        r.Checked = true;
        line = records::FormatFileLine(r);
    }
}

} // namespace tumoli::app
