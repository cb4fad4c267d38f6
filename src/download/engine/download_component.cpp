/*
 * Runs the download component on the message loop of one hidden window. StartDownload makes that
 * window on first use, moves any current session to retired_, builds a fresh TkxDownCls from the
 * settings, wires its events to the component's callbacks and opens the address. Socket
 * notifications and the next-address timer reach only the current session, inside a SessionCall.
 * Its depth count lets retired sessions be freed only once no session code is left on the stack. A
 * 200 ms timer checks idle time against TimerOut, and completion is latched and turned into
 * OnCompleted by a second timer 100 ms later.
 */
#include "download/engine/download_component.h"

#include "download/engine/http_date.h"
#include "download/engine/message_texts.h"
#include "platform/monotonic_clock.h"

#include <ctime>

namespace tumoli::download {

using namespace platform;

namespace {
// KillTimer fails only for a timer that is not running, which is what each
// caller wants anyway.
void StopTimer(HWND window, uintptr_t id) {
    (void)KillTimer(window, id);
}

constexpr uintptr_t kTimeOutTimer = 1;
constexpr uint32_t kTimeOutPeriodMs = 200;
constexpr uintptr_t kCompletionTimer = 2;
constexpr uint32_t kCompletionDelayMs = 100;
} // namespace

TkxDownload::TkxDownload() {
    settings_.Language = SystemDefaultLanguageId();
}

TkxDownload::~TkxDownload() {
    if (session_) session_->Retire();
    session_.reset();
    retired_.clear();
}

LRESULT TkxDownload::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == SocketMessage && session_) {
        // If a handler replaces the session during this call, the old one lands in retired_ and is
        // freed only when the outermost guard ends.
        SessionCall call(*this);
        session_->HandleSocketMessage(wParam, lParam);
    } else if (msg == WM_TIMER && wParam == kTimeOutTimer) {
        OnTimeOutTick();
    } else if (msg == WM_TIMER && wParam == kCompletionTimer) {
        OnCompletionTick();
    } else if (msg == WM_TIMER && wParam == kNextAddressTimer && session_) {
        SessionCall call(*this);
        session_->OnNextAddressTimer();
    }
    return 0;
}

void TkxDownload::StartDownload(const std::string& url, const std::string& localFile,
                                bool seekToStart, int64_t startPos) {
    // Held across the whole start, so the session retired below outlives any of its own frames
    // still running above this call.
    SessionCall call(*this);
    completionLatch_ = false;
    redirects_ = 0;
    if (!window_) {
        window_ = std::make_unique<FunctionWindow>(
            [this](UINT m, WPARAM w, LPARAM l) { return WndProc(m, w, l); });
    }
    if (session_) {
        session_->Retire();
        // Not destroyed here: this call may have come from that session's own event handler.
        retired_.push_back(std::move(session_));
        ProcessMessages();
    }
    session_ = std::make_unique<TkxDownCls>(window_->Handle(), settings_);
    session_->Cookies = Cookies;
    session_->Trace = Trace;
    Wire(*session_);
    session_->TouchActivity();
    dataSeen_ = false;

    if (timeOutRunning_) StopTimer(window_->Handle(), kTimeOutTimer);
    // Runs only for a positive TimerOut; if SetTimer fails, time-outs stay off for this download.
    timeOutRunning_ = TimerOut > 0 && SetTimer(window_->Handle(), kTimeOutTimer, kTimeOutPeriodMs);

    TkxDownCls* session = session_.get();
    session->TouchActivity();
    session->OpenUrl(url, localFile, seekToStart, startPos);
    // OpenUrl's events may already have started another download; the display is reset only if
    // this session is still the current one.
    if (session_.get() == session) display_.Position = 0;
}

void TkxDownload::StopDownload() {
    if (timeOutRunning_ && window_) StopTimer(window_->Handle(), kTimeOutTimer);
    timeOutRunning_ = false;
    // Code of the session still on the stack (a handler called this) stops
    // there and touches none of its closed sockets again.
    if (session_) session_->Retire();
}

void TkxDownload::FreeRetired() {
    retired_.clear();
}

void TkxDownload::Wire(TkxDownCls& s) {
    s.Events.OnMessage = [this](const std::string& text, int type) {
        if (OnMessage) OnMessage(*this, text, type);
        ProcessMessages();
    };
    s.Events.OnError = [this](int id, const std::string& text) { RaiseError(id, text); };
    s.Events.OnProgress = [this](int32_t value) {
        if (AutoChangeProgressBar) UpdateDisplay(value);
        dataSeen_ = true;
        if (OnGetData) OnGetData(*this);
    };
    s.Events.OnComplete = [this] { SessionCompleted(); };
    s.Events.OnConnectionLost = [this] {
        if (OnKilllink) OnKilllink(*this);
    };
    s.Events.OnRedirect = [this](std::string& url) { Redirected(url); };
    s.Events.OnLinked = [this] {
        if (OnLinked) OnLinked(*this);
    };
}

void TkxDownload::RaiseError(int id, const std::string& text) {
    ErrID = id;
    ErrMessage = text;
    if (OnError) OnError(*this, id, text);
    if (OnError2) OnError2(*this);
}

void TkxDownload::Redirected(std::string& url) {
    TkxDownCls* s = session_.get();
    if (!s) return;
    // Counts from StartDownload, so the 21st redirect in a row raises the error and is not
    // followed.
    if (++redirects_ > kMaxRedirects) {
        RaiseError(kErrTooManyRedirects, EngineErrorText(LanguageID(), kErrTooManyRedirects));
        return;
    }
    if (OnReSetURL) OnReSetURL(*this, url);
    if (session_.get() != s) return; // the handler started or stopped something else
    s->TouchActivity();
    // The new address is fetched into the same file, with the same seek choice and range start as
    // the first request.
    s->OpenUrl(url, s->Settings().LocalFile, s->SeekToStart(), s->RangeStart());
}

void TkxDownload::UpdateDisplay(int32_t value) {
    // Clamped to at least 1 so Max is never zero. With an unknown total (-1) and value 5000, Max
    // becomes 5000 at position 0. A chunked body whose sizes sum to 8000 gives Max 8000 at 5000,
    // and a known total of 10000 gives Max 10000 at 5000.
    const int64_t v = value > 1 ? value : 1;
    const int64_t total = session_ ? session_->TotalLength() : -1;
    if (total < value) {
        display_.Max = v;
        display_.Position = 0;
        if (session_ && session_->Chunked() && session_->ChunkSum() >= value) {
            display_.Max = session_->ChunkSum();
            display_.Position = value;
        }
    } else {
        display_.Max = total;
        display_.Position = value;
    }
}

void TkxDownload::SessionCompleted() {
    if (completionLatch_) return; // a session may report completion more than once
    completionLatch_ = true;
    if (timeOutRunning_) StopTimer(window_->Handle(), kTimeOutTimer);
    timeOutRunning_ = false;
    // Retires the session, so its sockets close before OnCompleted arrives.
    if (AutoCloseLink) StopDownload();
    completionFired_ = false;
    completionPending_ = SetTimer(window_->Handle(), kCompletionTimer, kCompletionDelayMs);
}

void TkxDownload::OnCompletionTick() {
    StopTimer(window_->Handle(), kCompletionTimer);
    completionPending_ = false;
    // A tick that has already fired returns before reaching the owner again.
    if (completionFired_) return;
    completionFired_ = true;
    // Without any progress event since the start, completion is not reported.
    if (dataSeen_ && OnCompleted) OnCompleted(*this);
}

void TkxDownload::OnTimeOutTick() {
    if (TimerOut == 0 || !session_) return;
    // Unsigned subtraction stays correct across a wrap of the tick count. With TimerOut 60000,
    // last activity 1000 and now 61500, idle is 60500 and the error is raised. The touch then
    // makes the next error wait a full period.
    const uint32_t idle = TickCount() - session_->LastActivity();
    if (TimerOut > 0 && idle >= static_cast<uint32_t>(TimerOut)) {
        session_->TouchActivity();
        RaiseError(kErrTimedOut, EngineErrorText(LanguageID(), kErrTimedOut));
    }
}

std::string TkxDownload::Last_Modified() const {
    return session_ ? HttpDateToText(session_->Last_Modified(), std::time(nullptr)) : "";
}

int32_t TkxDownload::FileLength() const {
    if (!session_) return 0;
    const auto total = static_cast<int32_t>(session_->TotalLength());
    // -1 means the length is unknown; Max then serves if it exceeds 10, for example 8000 from the
    // chunk sizes.
    if (total != -1) return total;
    return display_.Max > 10 ? static_cast<int32_t>(display_.Max) : -1;
}

void TkxDownload::SetKind(TProgressKindEx kind) {
    if (kind == display_.Kind) return;
    // A new display starts from nothing; a gauge keeps its own text setting.
    const bool showText = display_.ShowText;
    display_ = ProgressDisplay{};
    display_.Kind = kind;
    display_.ShowText = kind == pkDefault ? false : showText;
}

} // namespace tumoli::download
