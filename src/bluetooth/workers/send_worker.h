#pragma once
// The send worker's pass (one per press of the send button): connects to
// the phone, pushes the to-send files one by one over that link and moves
// each record to the list it now belongs to. The records are those of the
// to-send list when the pass starts; each is found again by its line text
// under TaskLock at the moment it changes, so lines added, changed or
// removed meanwhile by other threads are neither lost nor doubled.
//
// Lock order: RadioLock (the whole pass) -> TaskLock -> ViewLock. The pass
// makes only port calls that do not wait for the GUI thread, so the GUI
// thread may wait for it.

#include "bluetooth/stack/radios.h"
#include "bluetooth/transfer/obex/object_push_client.h"
#include "port/main_window_port.h"
#include "records/file_info.h"
#include "records/file_lists.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace tumoli::bluetooth {

// Files pushed, failed, and not tried for want of a link, since start.
// Written under TaskLock.
struct SendCounters {
    int32_t& Success;
    int32_t& Fail;
    int32_t& Timeout;
};

class BTSend {
public:
    // `target` is the phone's address text "(XX:XX:XX:XX:XX:XX)"; `radio`
    // the local radio found by the last scan, or none before a scan found
    // one (the link then takes the first radio of the stacks loaded).
    BTSend(ClientPaths& paths, std::string target, const TBFBluetoothRadio* radio,
           records::FileLists& lists, port::MainWindowPort& port, SendCounters counters);

    // The whole pass on the calling thread.
    void Run();

    TBFObjectPushClient& Client() { return client_; }
    // When the flag is set (the program ends), the file on its way is
    // aborted and the files after it are left as they are.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    // Readable once the program ends: no wait for the phone outlasts it.
    void SetCancel(int fd) { client_.SetCancel(fd); }

private:
    bool Connect();
    // Pushes or skips one record; `line` is its text when the pass began.
    void SendRecord(const std::string& line, bool connected);
    // Moves the line to the sent list with the record's state; false when
    // it is gone. Under TaskLock.
    bool MoveToHistory(const std::string& line, const records::TFileInfo& record);
    // Stores the record's new state in place of the line, when still there.
    // Under TaskLock.
    void MarkFailed(const std::string& line, records::TFileInfo& record);
    void Progress(int64_t position, int64_t size, bool& abort);
    bool Stopping() const { return stop_ && stop_->load(); }

    TBFObjectPushClient client_;
    std::string target_;
    std::optional<TBFBluetoothRadio> radio_;
    records::FileLists& lists_;
    port::MainWindowPort& port_;
    SendCounters counters_;
    int lastPercent_ = -1;
    const std::atomic<bool>* stop_ = nullptr;
    // Lines this pass has looked at or written.
    std::unordered_set<std::string> handled_;
};

inline constexpr const char* kTextSendConnecting = "蓝牙发送 设备连接中";
inline constexpr const char* kTextSendConnected = "蓝牙发送 设备已连接";
inline constexpr const char* kTextSendConnectFailed = "蓝牙发送 设备连接失败";
inline constexpr const char* kTextSendSeePhone = "蓝牙发送 请查看手机上的接收提示";
inline constexpr const char* kTextSending = "文件发送中...";

} // namespace tumoli::bluetooth
