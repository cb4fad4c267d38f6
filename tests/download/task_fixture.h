#pragma once
// A download task's world for the tests: a program folder, lists, a
// recording main window and a registry of tasks, with waits on the record.

#include "download/tasks/task_environment.h"
#include "download/tasks/task_registry.h"
#include "records/locks.h"
#include "support/pump.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tumoli::test {

class TaskWorld {
public:
    TaskWorld() {
        env.Port = &port;
        env.Lists = &lists;
        env.Tasks = &tasks;
        env.AppDir = dir.Path();
        env.Probe.ConnectTimeoutMs = 2000;
        env.Probe.ReplyTimeoutMs = 2000;
        // Restarts come quickly here; the tests of the waits set their own.
        env.Waits.FirstMs = 10;
        env.Waits.MaxMs = 40;
    }
    ~TaskWorld() { tasks.StopAll(5000); }

    std::string Downloads() const { return dir / "downloads/"; }

    std::vector<std::string> Current() {
        std::lock_guard lock(records::TaskLock());
        return lists.CurrentList;
    }
    // The record of line i; State -1 when there is no such line.
    records::TFileInfo Record(size_t i = 0) {
        std::lock_guard lock(records::TaskLock());
        records::TFileInfo r;
        r.State = -1;
        if (i < lists.CurrentList.size()) records::ParseFileLine(lists.CurrentList[i], r);
        return r;
    }
    bool WaitForState(int32_t state, size_t i = 0, int timeoutMs = 15000) {
        return PumpUntil([&] { return Record(i).State == state; }, timeoutMs);
    }
    bool WaitIdle(int timeoutMs = 15000) { return tasks.WaitIdle(timeoutMs); }
    int CountCalls(const std::string& prefix) const {
        const auto calls = port.Calls();
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
    }

    TempDir dir;
    RecordingPort port;
    records::FileLists lists;
    download::TaskRegistry tasks;
    download::TaskEnvironment env;
};

} // namespace tumoli::test
