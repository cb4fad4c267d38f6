#pragma once
// The download component (TkxDownload) the rest of the program uses: holds
// the settings, starts a fresh session for every download, relays its
// events, watches for time-outs and turns completion into one OnCompleted,
// 100 ms later. Everything runs on the thread that starts the download,
// whose message loop must run.

#include "download/engine/download_session.h"
#include "download/engine/engine_errors.h"
#include "platform/message_loop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tumoli::download {

enum TProgressKindEx { pkDefault, pkText, pkHorizontalBar, pkVerticalBar, pkPie, pkNeedle };

// The progress bar (pkDefault) or the gauge (other kinds), as numbers; the
// GUI draws it when the component is shown.
struct ProgressDisplay {
    TProgressKindEx Kind = pkDefault;
    int64_t Max = 100;
    int64_t Position = 0;
    bool ShowText = false;
};

// Redirects followed in a row before kErrTooManyRedirects ends the download.
inline constexpr int kMaxRedirects = 20;

class TkxDownload {
public:
    TkxDownload();
    ~TkxDownload();
    TkxDownload(const TkxDownload&) = delete;
    TkxDownload& operator=(const TkxDownload&) = delete;

    void StartDownload(const std::string& url, const std::string& localFile, bool seekToStart,
                       int64_t startPos);
    void StopDownload();

    // Settings: a write goes to the session too; a read of a field the
    // session fills from the address (Server, Port, UseFtp ...) comes from it.
    template <class T> T Get(T DownloadSettings::*field) const {
        return session_ ? session_->Settings().*field : settings_.*field;
    }
    template <class T, class V> void Set(T DownloadSettings::*field, V&& value) {
        settings_.*field = std::forward<V>(value);
        if (session_) session_->Settings().*field = settings_.*field;
    }

    int32_t ErrID = 0;
    std::string ErrMessage;
    std::string SaveFileName;
    int32_t TimerOut = 60000;
    bool AutoCloseLink = true;
    bool AutoChangeProgressBar = true;
    platform::HWND ParentWnd = 0;
    uint32_t ForeColor = 0x00D77800; // the system highlight colour
    uint32_t BackColor = 0x00FFFFFF;
    CookieSource* Cookies = nullptr;
    // Handed to every session this component starts (state_trace.h).
    StateTrace Trace;

    int32_t LanguageID() const { return settings_.Language; }
    bool IsLinked() const { return session_ && session_->Linked(); }
    std::string ContentFilename() const { return session_ ? session_->ContentFilename() : ""; }
    std::string Last_Modified() const;
    int32_t FileLength() const;
    int32_t Progress() const { return session_ ? static_cast<int32_t>(session_->Position()) : 0; }
    TProgressKindEx Kind() const { return display_.Kind; }
    void SetKind(TProgressKindEx kind);
    const ProgressDisplay& Display() const { return display_; }
    int32_t Win32ProgressHwnd() const { return 0; }
    TkxDownCls* Session() { return session_.get(); }
    platform::HWND Handle() const { return window_ ? window_->Handle() : 0; }

    std::function<void(TkxDownload&)> OnCompleted;
    std::function<void(TkxDownload&, int errorId, const std::string& message)> OnError;
    std::function<void(TkxDownload&)> OnGetData;
    std::function<void(TkxDownload&)> OnKilllink;
    std::function<void(TkxDownload&)> OnLinked;
    std::function<void(TkxDownload&, std::string& url)> OnReSetURL;
    std::function<void(TkxDownload&, const std::string& msg, int msgType)> OnMessage;
    std::function<void(TkxDownload&)> OnError2;

private:
    platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
    void Wire(TkxDownCls& session);
    void RaiseError(int id, const std::string& text);
    void UpdateDisplay(int32_t value);
    void SessionCompleted();
    void Redirected(std::string& url);
    void OnTimeOutTick();
    void OnCompletionTick();
    // Sessions replaced while their own code may still be running are freed
    // once no session call is on the stack any more.
    void FreeRetired();

    struct SessionCall {
        explicit SessionCall(TkxDownload& c) : c_(c) { ++c_.depth_; }
        ~SessionCall() {
            if (--c_.depth_ == 0) c_.FreeRetired();
        }
        TkxDownload& c_;
    };

    DownloadSettings settings_;
    std::unique_ptr<platform::FunctionWindow> window_;
    std::unique_ptr<TkxDownCls> session_;
    std::vector<std::unique_ptr<TkxDownCls>> retired_;
    int depth_ = 0;
    ProgressDisplay display_;
    bool dataSeen_ = false;
    bool timeOutRunning_ = false;
    bool completionPending_ = false;
    bool completionLatch_ = false;
    bool completionFired_ = false;
    int redirects_ = 0;
};

} // namespace tumoli::download
