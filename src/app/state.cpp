#include "app/state.h"

#include "platform/file_io.h"
#include "records/locks.h"

#include <mutex>

namespace tumoli::app {

namespace {
std::string ParaDir(const std::string& appDir) {
    return appDir + "ParaFile/";
}
// No task runs for a record at a start, whether the last run ended in a
// crash or while downloads ran: "下载" would promise a download that is not
// happening. "下载失败" says what is true, and "重新下载" takes it up again.
void MarkUnfinishedDownloadsFailed(records::TextList& current) {
    for (auto& line : current) {
        records::TFileInfo r;
        if (records::ParseFileLine(line, r) != records::LineParse::Ok ||
            r.State != records::fsDownloading)
            continue;
        r.State = records::fsDownloadFailed;
        line = records::FormatFileLine(r);
    }
}
} // namespace

LoadReport LoadState(const std::string& appDir, Settings& settings, records::FileLists& lists,
                     MainWindowPort& port, const std::function<void()>& registerAutoStart) {
    LoadReport report;
    const std::string config = ParaDir(appDir) + kConfigFile;
    report.ConfigFound = platform::FileExists(config);
    if (!report.ConfigFound) {
        if (registerAutoStart) registerAutoStart();
    } else {
        LoadSettings(config, settings);
        ApplySettings(settings, appDir, port);
    }
    for (const auto& slot : kListFiles) {
        const std::string path = ParaDir(appDir) + slot.FileName;
        records::TextList loaded;
        const auto result = records::LoadListFile(path, loaded);
        if (result == records::ListLoad::Missing) continue;
        // An unreadable file, and one whose lines stop at a zero byte, are
        // kept under another name so the save at shutdown cannot overwrite
        // what could not be read. Should the move fail, the folder is not
        // writable and that save fails as well.
        if (result == records::ListLoad::Unreadable || result == records::ListLoad::Damaged) {
            const char* suffix =
                result == records::ListLoad::Unreadable ? ".unreadable" : ".damaged";
            if (auto aside = records::SetAside(path, suffix); !aside.empty())
                report.SetAside.push_back(std::move(aside));
            if (result == records::ListLoad::Unreadable) continue;
        }
        if (slot.List == &records::FileLists::CurrentList) MarkUnfinishedDownloadsFailed(loaded);
        {
            std::lock_guard task(records::TaskLock());
            lists.*slot.List = std::move(loaded);
        }
        (port.*slot.Refresh)();
    }
    return report;
}

bool SaveState(const std::string& appDir, const Settings& settings, const records::FileLists& lists,
               MainWindowPort& port) {
    const std::string dir = ParaDir(appDir);
    platform::ForceDirectories(dir);
    bool all = SaveSettings(dir + kConfigFile, settings, port.DownloadFolderList());
    std::lock_guard task(records::TaskLock());
    for (const auto& slot : kListFiles)
        all = records::SaveListFile(dir + slot.FileName, lists.*slot.List) && all;
    return all;
}

} // namespace tumoli::app
