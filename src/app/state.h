#pragma once
// Loading the saved state at start-up and saving it at shutdown: Config.ini
// and the four list files in "ParaFile/".

#include "app/settings.h"
#include "port/main_window_port.h"
#include "records/file_lists.h"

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
    {"BtDevList.btd", &records::FileLists::BtDevList, &MainWindowPort::RefreshDevView},
    {"Current.btd", &records::FileLists::CurrentList, &MainWindowPort::RefreshCurrentView},
    {"History.btd", &records::FileLists::HistoryList, &MainWindowPort::RefreshHistoryView},
    {"Huishou.btd", &records::FileLists::HuishouList, &MainWindowPort::RefreshHuishouView},
};

struct LoadReport {
    bool ConfigFound = false;
    // Files that could not be read, or only up to a zero byte, and were
    // moved aside under these names.
    std::vector<std::string> SetAside;
};

// Without Config.ini the no-file values stay and `registerAutoStart` runs;
// otherwise the file is read and applied. Then each list file that exists is
// loaded and its view rebuilt. An unreadable list file is moved aside and its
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
