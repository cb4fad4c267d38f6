#pragma once
// Loading the saved state at start-up and saving it at shutdown: Config.ini
// and the four list files in "ParaFile/".

#include "app/settings.h"
#include "port/main_window_port.h"
#include "records/file_lists.h"
#include "records/list_autosave.h"

#include <functional>
#include <string>
#include <vector>

namespace tumoli::app {

using port::MainWindowPort;

inline constexpr const char* kConfigFile = "Config.ini";

struct ListFileSlot {
    const char* FileName;
    records::TextList records::FileLists::*List;
    void (MainWindowPort::*Refresh)();
};

// Load and save order of the list files.
inline constexpr ListFileSlot kListFiles[] = {
    {records::kListFileNames[0].FileName, records::kListFileNames[0].List,
     &MainWindowPort::RefreshDevView},
    {records::kListFileNames[1].FileName, records::kListFileNames[1].List,
     &MainWindowPort::RefreshCurrentView},
    {records::kListFileNames[2].FileName, records::kListFileNames[2].List,
     &MainWindowPort::RefreshHistoryView},
    {records::kListFileNames[3].FileName, records::kListFileNames[3].List,
     &MainWindowPort::RefreshHuishouView},
};

struct LoadReport {
    bool ConfigFound = false;
    // Files that could not be read, or only up to a zero byte, and were
    // moved aside under these names.
    std::vector<std::string> SetAside;
};

// Without Config.ini the no-file values stay and `registerAutoStart` runs;
// otherwise the file is read and applied. Then each list file that exists is
// loaded and its view rebuilt. A to-send record still downloading (state 0)
// has no task at a start: it is loaded as failed (state 4), ready for
// "重新下载". An unreadable list file is moved aside and its
// list starts empty; one holding a zero byte gives the lines before it and
// is moved aside too.
LoadReport LoadState(const std::string& appDir, Settings& settings, records::FileLists& lists,
                     MainWindowPort& port, const std::function<void()>& registerAutoStart);

// Makes "ParaFile/" (with missing parents), writes Config.ini, then the four
// list files in order, each whatever became of the others. True when all
// five were written.
bool SaveState(const std::string& appDir, const Settings& settings, const records::FileLists& lists,
               MainWindowPort& port);

} // namespace tumoli::app
