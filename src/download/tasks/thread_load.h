#pragma once
// TThreadLoad: one download order run on its own thread, with its own message
// loop and its own download component. It names the local file, keeps the
// order's record in the to-send list up to date (under TaskLock, through the
// main-window port), fetches the icon, restarts after recoverable errors
// from the bytes already on disk, and ends with the record ready to send
// (state 1) or failed (state 4). It never asks the main window anything, so
// it never waits for the GUI thread.

#include "download/tasks/task_environment.h"
#include "download/tasks/task_registry.h"

#include <memory>
#include <string>
#include <string_view>

namespace tumoli::download {

struct TaskOrder {
    std::string URL;
    std::string Folder;   // target folder, ends with "/"
    std::string FileName; // requested name, may be empty
    std::string DisplayName;
    std::string InfoURL;
    std::string RecordLine; // the line of a re-download, "" for a new order
    std::string IconURL;
    std::string IconName; // kept for callers; icons are stored under IconFileName
};

// Restarts after recoverable errors before the task gives up: the tenth such
// error fails it.
inline constexpr int kMaxRestarts = 9;

// Error numbers after which the download is restarted: the component's
// time-out, a connection lost or reset before the file was whole, server
// errors 500 and 503, not a socket, connection timed out, and a resumed
// part that did not fit the file (which then starts from 0).
bool IsRecoverableError(int errorId);

// Where an icon is stored in "gameIcons/": a hash of its address plus the
// extension of the address's last segment, so two icons of the same file
// name from different places never replace each other.
std::string IconFileName(std::string_view iconUrl);

class TThreadLoad {
public:
    // Starts the order on a new thread at once (any thread may call this).
    // The task ends by itself; the handle lets callers stop it or wait.
    // nullptr when no thread could be made.
    static std::shared_ptr<TaskControl> Start(const TaskEnvironment& env, TaskOrder order);
};

} // namespace tumoli::download
