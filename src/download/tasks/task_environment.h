#pragma once
// What a download task and the ordering operations need from the program,
// handed in by whoever starts them (the main window, or a test).

#include "download/engine/cookie_source.h"
#include "download/engine/proxy_options.h"
#include "download/tasks/resolve_url.h"
#include "download/tasks/restart_policy.h"
#include "port/main_window_port.h"
#include "records/file_lists.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tumoli::download {

class TaskRegistry;

// The body of a small picture at an address, or nothing. The program passes
// a client that takes http and https only, follows at most 5 redirects,
// gives up after 15 s and accepts only a 2xx answer of at most 1 MB.
using IconFetcher = std::function<std::optional<std::string>(const std::string& url)>;

inline constexpr size_t kMaxIconBytes = 1000000;

struct TaskEnvironment {
    port::MainWindowPort* Port = nullptr;
    records::FileLists* Lists = nullptr;
    TaskRegistry* Tasks = nullptr;
    std::string AppDir; // ends with "/"
    IconFetcher FetchIcon;
    // Shared with the tasks: one may outlive the window that started it.
    std::shared_ptr<CookieSource> Cookies;
    ProxyOptions Proxy;       // the options window's, switched on or not
    int32_t TimerOut = 60000; // the download component's time-out
    ProbeOptions Probe;       // ResolveUrl's time-outs and wait
    RestartWaits Waits;       // before a task restarts after a recoverable error
};

} // namespace tumoli::download
