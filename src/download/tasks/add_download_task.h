#pragma once
// Ordering a download: the checks the new-task dialog and the main window
// run before a task starts (address probe, an address already listed, the
// folder and the names), then the task itself. Called on the GUI thread;
// the duplicate question is asked with no lock held.

#include "download/tasks/task_environment.h"
#include "download/tasks/task_registry.h"

#include <memory>
#include <string>

namespace tumoli::download {

inline constexpr const char* kTextCannotDownload = "网址链接无法下载";
inline constexpr const char* kTextAlreadyListed =
    "该地址已经被下载到文件列表中，是否重新下载该文件吗？";
inline constexpr const char* kCaptionNotice = "提示信息";

struct DownloadRequest {
    std::string URL;
    std::string Folder;
    std::string FileName;
    std::string IconURL;
    std::string InfoURL;
    std::string DisplayName;
};

struct AddResult {
    bool Started = false;
    // The folder the task writes into (the dialog shows it when it differs
    // from the one typed); "" when no task started.
    std::string Folder;
    std::shared_ptr<TaskControl> Task;
};

// Probes the address with ResolveUrl first (a typed address without a
// scheme is taken as http://); an address that does not resolve shows
// "网址链接无法下载" and starts nothing. A probe called off through `cancel`
// starts nothing and shows nothing.
AddResult AddDownloadTask(const TaskEnvironment& env, const DownloadRequest& request,
                          ProbeCancel* cancel = nullptr);

// The same without the probe: the address as given (trimmed) is downloaded.
AddResult AddDownloadTaskDirect(const TaskEnvironment& env, const DownloadRequest& request);

// The folder a task writes into: `folder` when it exists or can be made,
// else AppDir + "downloads/"; always ending with "/".
std::string TaskFolder(const std::string& folder, const std::string& appDir);

} // namespace tumoli::download
