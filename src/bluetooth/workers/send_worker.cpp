#include "bluetooth/workers/send_worker.h"

#include "platform/file_io.h"
#include "records/locks.h"

#include <exception>
#include <mutex>

namespace tumoli::bluetooth {

using records::TFileInfo;

namespace {

bool ParsedSendable(const std::string& line, TFileInfo& r) {
    return records::ParseFileLine(line, r) == records::LineParse::Ok &&
           r.State >= records::fsToSend && r.State <= records::fsSendFailed;
}

// A line worth a look of its own: a download still running rewrites its
// line as it goes, and must not keep the pass going round.
bool Sendable(const std::string& line) {
    TFileInfo r;
    return ParsedSendable(line, r);
}

} // namespace

BTSend::BTSend(ClientPaths& paths, std::string target, const TBFBluetoothRadio* radio,
               records::FileLists& lists, port::MainWindowPort& port, SendCounters counters)
    : client_(paths), target_(std::move(target)), lists_(lists), port_(port), counters_(counters) {
    if (radio) radio_ = *radio;
    client_.OnProgress = [this](TBFOBEXClient&, const std::string&, int, int, int64_t position,
                                int64_t size, bool& abort) { Progress(position, size, abort); };
}

void BTSend::Progress(int64_t position, int64_t size, bool& abort) {
    if (Stopping()) abort = true;
    const int percent = size <= 0 ? 100 : static_cast<int>(position * 100 / size);
    // The window is told only when the figure changes: a packet of a large
    // file moves it far less than one percent.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    std::lock_guard task(records::TaskLock());
    port_.ShowHint(kTextSending);
    port_.SetPosition(port::WindowControl::SendProgress, percent);
}

bool BTSend::Connect() {
    try {
        client_.BluetoothTransport().SetAddress(target_);
        client_.BluetoothTransport().SetRadio(radio_ ? &*radio_ : nullptr);
        {
            std::lock_guard task(records::TaskLock());
            port_.SetVisible(port::WindowControl::ScanPicture, true);
            port_.ShowHint(kTextSendConnecting);
        }
        client_.Open();
        std::lock_guard task(records::TaskLock());
        port_.ShowHint(kTextSendConnected);
        return true;
    } catch (const std::exception&) {
        std::lock_guard task(records::TaskLock());
        port_.ShowHint(kTextSendConnectFailed);
        return false;
    }
}

bool BTSend::MoveToHistory(const std::string& line, const TFileInfo& record) {
    const auto at = records::FindLine(lists_.CurrentList, line);
    if (!at) return false;
    // Removed first, appended only once it is gone: never in two lists.
    lists_.CurrentList.erase(lists_.CurrentList.begin() + static_cast<std::ptrdiff_t>(*at));
    lists_.AddHistoryLine(records::FormatFileLine(record));
    port_.RefreshCurrentView();
    port_.RefreshHistoryView();
    return true;
}

void BTSend::MarkFailed(const std::string& line, TFileInfo& record) {
    record.State = records::fsSendFailed;
    const auto at = records::FindLine(lists_.CurrentList, line);
    if (!at) return;
    lists_.CurrentList[*at] = records::FormatFileLine(record);
    handled_.insert(lists_.CurrentList[*at]);
    port_.UpdateCurrentRow(static_cast<int>(*at), "");
}

void BTSend::SendRecord(const std::string& line, bool connected) {
    TFileInfo r;
    {
        std::lock_guard task(records::TaskLock());
        // Gone meanwhile (deleted, moved or sent by the cable copy): skipped.
        if (!records::FindLine(lists_.CurrentList, line)) return;
        if (!ParsedSendable(line, r)) return;
        if (!platform::FileExists(r.LocalPath)) {
            r.State = records::fsMissing;
            MoveToHistory(line, r);
            return;
        }
        if (!connected || !client_.Active()) {
            MarkFailed(line, r);
            port_.ShowHint(r.Title + "发送超时");
            ++counters_.Timeout;
            return;
        }
        port_.ShowHint(kTextSendSeePhone);
        port_.SetPosition(port::WindowControl::SendProgress, 0);
        port_.SetVisible(port::WindowControl::SendProgress, true);
    }
    // The first call (the phone took the file) shows the hint at once.
    lastPercent_ = -1;
    bool sent = false;
    try {
        client_.PutFile(r.LocalPath);
        sent = true;
    } catch (const std::exception&) {
        // A refusal, an abort, a time-out or a lost link: the file stays.
    }
    std::lock_guard task(records::TaskLock());
    if (sent) {
        r.State = records::fsSent;
        // A line deleted during its push stays deleted.
        MoveToHistory(line, r);
        port_.ShowHint(r.Title + " 成功,请手机安装");
        ++counters_.Success;
    } else {
        MarkFailed(line, r);
        port_.ShowHint(r.Title + "  发送失败");
        ++counters_.Fail;
    }
    port_.SetVisible(port::WindowControl::SendProgress, false);
}

void BTSend::Run() {
    {
        std::lock_guard radio(records::RadioLock());
        records::TextList lines;
        {
            std::lock_guard task(records::TaskLock());
            port_.SetEnabled(port::WindowControl::SendButton, false);
            port_.SetEnabled(port::WindowControl::ScanButton, false);
            lines = lists_.CurrentList;
        }
        const bool connected = Connect();
        // The list as it was, then what reached it meanwhile (a download
        // that finished, a file added): every line is looked at once, a
        // line this pass wrote itself never again.
        while (!lines.empty() && !Stopping()) {
            handled_.insert(lines.begin(), lines.end());
            for (const std::string& line : lines) {
                if (Stopping()) break;
                SendRecord(line, connected);
            }
            std::lock_guard task(records::TaskLock());
            lines.clear();
            for (const std::string& line : lists_.CurrentList)
                if (!handled_.count(line) && Sendable(line)) lines.push_back(line);
        }
        try {
            client_.Close();
        } catch (const std::exception&) {
            // The files are accounted for; a failed DISCONNECT changes nothing.
        }
        std::lock_guard task(records::TaskLock());
        port_.RefreshHistoryView();
        port_.SetVisible(port::WindowControl::ScanPicture, false);
        port_.SetEnabled(port::WindowControl::SendButton, true);
        port_.SetEnabled(port::WindowControl::ScanButton, true);
        // Timer12 keeps its 30 s; enabling it does not wait for the GUI
        // thread, so the program can wait for this pass at its end.
        port_.EnableTimer(port::WindowTimer::HideHintBar, true);
    }
}

} // namespace tumoli::bluetooth
