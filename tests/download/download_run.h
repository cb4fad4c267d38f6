#pragma once
// Runs one download component on the test's thread and records its events
// as lines, pumping the thread's loop until the download ends.

#include "download/engine/download_component.h"
#include "download/engine/local_file.h"
#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/waitable_event.h"
#include "support/pump.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::test {

// An error event as DownloadRun records it.
inline std::string ErrorEvent(int id, std::string_view text) {
    return "error " + std::to_string(id) + " " + std::string(text);
}

class DownloadRun {
public:
    DownloadRun() {
        c.Set(&download::DownloadSettings::Language, download::kLangEnglish);
        c.OnCompleted = [this](download::TkxDownload&) {
            events.push_back("completed");
            completedAt = platform::TickCount64();
        };
        c.OnError = [this](download::TkxDownload&, int id, const std::string& text) {
            events.push_back(ErrorEvent(id, text));
        };
        c.OnGetData = [this](download::TkxDownload&) { ++getData; };
        c.OnKilllink = [this](download::TkxDownload&) { events.push_back("killlink"); };
        c.OnLinked = [this](download::TkxDownload&) { events.push_back("linked"); };
        c.OnReSetURL = [this](download::TkxDownload&, std::string& url) {
            events.push_back("redirect " + url);
        };
        c.OnMessage = [this](download::TkxDownload&, const std::string& text, int type) {
            messages.push_back(std::to_string(type) + ":" + text);
        };
    }

    // Pumps until `done` holds or the time is up; true when it held.
    template <class Done> bool PumpUntil(Done done, int timeoutMs = 10000) {
        return test::PumpUntil(done, timeoutMs);
    }

    // Until completion or the first error.
    bool Finish(int timeoutMs = 10000) {
        return PumpUntil([this] { return Ended(); }, timeoutMs);
    }
    bool Ended() const {
        return std::any_of(events.begin(), events.end(), [](const std::string& e) {
            return e == "completed" || e.rfind("error", 0) == 0;
        });
    }
    int Count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(),
                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    // Lets late events show up.
    void Settle(int ms) {
        PumpUntil([] { return false; }, ms);
    }

    download::TkxDownload c;
    std::vector<std::string> events;
    std::vector<std::string> messages;
    int getData = 0;
    uint64_t completedAt = 0;
};

// Watches a run whose body may be spliced: the body's path changes as the
// trace names them ("Read>Spliced"), and whether every progress event named
// exactly the bytes on disk at `path`.
class BodyWatch {
public:
    BodyWatch(DownloadRun& run, std::string path) : path_(std::move(path)) {
        run.c.Trace = [this](std::string_view machine, std::string_view from, std::string_view to) {
            if (machine == "body") body.push_back(std::string(from) + ">" + std::string(to));
        };
        run.c.OnGetData = [this](download::TkxDownload& d) {
            positions.push_back(d.Progress());
            onDisk = onDisk && download::LocalFileSize(path_) == d.Progress();
        };
    }
    std::vector<std::string> body;
    std::vector<int64_t> positions;
    bool onDisk = true;

private:
    std::string path_;
};

} // namespace tumoli::test
