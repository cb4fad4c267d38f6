#include "download/engine/download_session.h"

#include "download/engine/download_url.h"
#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/socket_errors.h"
#include "platform/waitable_event.h"

#include <algorithm>

namespace tumoli::download {

using namespace platform;

namespace {
constexpr size_t kBlockSize = 128 * 1024;
constexpr size_t kBytesPerNotification = 500000;
} // namespace

TkxDownCls::TkxDownCls(HWND window, DownloadSettings settings)
    : window_(window), s_(std::move(settings)),
      outgoing_([this](std::string_view bytes) { return WriteSome(bytes); }), block_(kBlockSize) {
    control_ = data_ = listen_ = INVALID_SOCKET;
    xfer_.PortMode = !s_.FtpPASVMode;
    xfer_.Language = s_.Language;
}

TkxDownCls::~TkxDownCls() {
    Retire();
}

void TkxDownCls::TouchActivity() {
    lastActivity_ = TickCount();
}

// ---- events ----

bool TkxDownCls::Message(const std::string& text, MsgType type) {
    const uint64_t g = generation_;
    if (Events.OnMessage) Events.OnMessage(text, type);
    return Running(g);
}

bool TkxDownCls::Error(int id, const std::string& text) {
    const uint64_t g = generation_;
    if (Events.OnError) Events.OnError(id, text);
    return Running(g);
}

bool TkxDownCls::Progress() {
    const uint64_t g = generation_;
    if (Events.OnProgress) Events.OnProgress(static_cast<int32_t>(xfer_.Position));
    return Running(g);
}

bool TkxDownCls::Complete() {
    const uint64_t g = generation_;
    if (Events.OnComplete) Events.OnComplete();
    return Running(g);
}

// ---- opening ----

void TkxDownCls::OpenUrl(const std::string& url, const std::string& localFile, bool seekToStart,
                         int64_t startPos) {
    ++generation_;
    const auto parsed = ParseDownloadUrl(url);
    if (!parsed) {
        // Nothing was opened; whatever the handler does, this call is done.
        (void)Error(kErrInvalidUrl);
        return;
    }
    url_ = url;
    schemePrefix_ = parsed->SchemePrefix;
    useFtp_ = parsed->UseFtp;
    s_.UseFtp = useFtp_;
    s_.Server = parsed->Server;
    s_.Port = parsed->Port;
    xfer_.Path = parsed->Path;
    s_.FilePath = parsed->Path;
    useHttpUser_ = parsed->UseHttpUser;
    s_.UseHttpUser = useHttpUser_;
    if (useHttpUser_) {
        s_.HttpUserName = parsed->HttpUserName;
        s_.HttpPassword = parsed->HttpPassword;
    }
    if (parsed->HasFtpUser) {
        s_.FtpUserName = parsed->FtpUserName;
        s_.FtpPassword = parsed->FtpPassword;
    }
    if (s_.FtpUserName.empty()) s_.FtpUserName = "anonymous";
    if (s_.FtpPassword.empty()) s_.FtpPassword = kDefaultFtpPassword;
    localFile_ = localFile;
    s_.LocalFile = localFile;
    seekToStart_ = seekToStart;
    if (!PrepareFile(startPos)) return;
    ConnectServer();
}

bool TkxDownCls::PrepareFile(int64_t startPos) {
    localAddressKnown_ = false;
    file_.Close();
    if (linked_) CloseAll();
    const uint64_t g = generation_;
    TouchActivity();
    contentFilename_ = xfer_.Path.substr(xfer_.Path.rfind('/') + 1);
    xfer_.Position = startPos;
    xfer_.TotalLength = -1;
    xfer_.RangeStart = startPos;
    xfer_.User = s_.FtpUserName;
    xfer_.Password = s_.FtpPassword;
    xfer_.Last_Modified.clear();
    if (s_.UseProxy) {
        // Through a proxy, FTP addresses are fetched with HTTP as well.
        schemePrefix_ = useFtp_ ? "ftp://" : "http://";
        useFtp_ = false;
        s_.UseFtp = false;
    }
    FtpDialogueHost& host = *this;
    dialogue_ = std::make_unique<FtpDialogue>(xfer_, host);
    dialogue_->Trace = Trace;
    replies_ = FtpReplyReader();
    headReader_ = ResponseHeadReader();
    quitting_ = false;
    if (!file_.Open(localFile_, seekToStart_, startPos)) {
        (void)Error(kErrWriteFailed); // no connection follows either way
        return false;
    }
    SetReceive(HttpReceive::Head);
    return Running(g);
}

void TkxDownCls::ConnectServer() {
    TouchActivity();
    const bool viaProxy = s_.UseProxy;
    const std::string& name = viaProxy ? s_.ProxyServer : s_.Server;
    const auto port = static_cast<uint16_t>(viaProxy ? s_.ProxyPort : s_.Port);
    const TextArgs args{.p = s_.ProxyServer, .s = s_.Server};
    if (!Message(Text(viaProxy ? Text::ResolvingProxy : Text::ResolvingServer, args), kMsgStatus))
        return;
    Ipv4 address = 0;
    if (const int rc = ResolveHost(name, address); rc != 0) {
        // The session stays unconnected, whatever the handler did.
        (void)Error(rc,
                    Text(viaProxy ? Text::ResolveProxyFailed : Text::ResolveServerFailed, args));
        return;
    }
    const std::string dotted = DottedAddress(address);
    if (!Message(Text(viaProxy ? Text::ProxyResolved : Text::ServerResolved,
                      {.p = s_.ProxyServer, .s = s_.Server, .a = dotted}),
                 kMsgStatus))
        return;
    SetReceive(HttpReceive::Head);
    controlPeer_ = address;
    outgoing_.Reset();
    writeWatched_ = false;
    control_ = StartConnect(address, port, s_.Server);
}

SOCKET TkxDownCls::StartConnect(Ipv4 address, uint16_t port, const std::string& name) {
    if (!Message(Text(Text::CreatingSocket), kMsgStatus)) return INVALID_SOCKET;
    // On each failure below the socket is gone and INVALID_SOCKET tells the
    // caller so; whether the error handler stopped the download changes
    // nothing more here.
    SOCKET s = SockCreate();
    if (s == INVALID_SOCKET) {
        (void)Error(SockLastError(), Text(Text::CreateSocketFailed));
        return INVALID_SOCKET;
    }
    if (SockAsyncSelect(s, window_, SocketMessage, FD_READ | FD_CONNECT | FD_CLOSE) != 0) {
        const int err = SockLastError();
        CloseSocket(s);
        (void)Error(err, Text(Text::AsyncSelectFailed));
        return INVALID_SOCKET;
    }
    const uint64_t g = generation_;
    if (!Message(Text(Text::Connecting, {.s = name}), kMsgStatus) || !Running(g)) {
        CloseSocket(s);
        return INVALID_SOCKET;
    }
    if (SockConnect(s, address, port) != 0 && SockLastError() != WSAEWOULDBLOCK) {
        const int err = SockLastError();
        CloseSocket(s);
        (void)Error(err, Text(Text::ConnectFailedAtOnce, {.s = name}));
        return INVALID_SOCKET;
    }
    TouchActivity();
    return s;
}

// ---- notifications ----

void TkxDownCls::HandleSocketMessage(WPARAM wParam, LPARAM lParam) {
    const auto s = static_cast<SOCKET>(wParam);
    const int event = LoWord(lParam);
    const int error = HiWord(lParam);
    if (s == INVALID_SOCKET) return;
    switch (event) {
    case FD_READ:
        if (error != 0 && !Error(error, SystemErrorText(error))) return;
        if (s == control_) {
            if (useFtp_)
                ReadFtpReply();
            else
                ReadHttpResponse();
        } else if (s == data_) {
            ReadFtpData();
        }
        break;
    case FD_WRITE:
        if (s == control_) FlushControl();
        break;
    case FD_ACCEPT: {
        if (s != listen_) return;
        SOCKET accepted = SockAccept(listen_);
        if (accepted == INVALID_SOCKET) {
            const int err = SockLastError();
            // The listener stays for the server's next try or the time-out.
            (void)Error(err, Text(Text::AcceptFailed, {.s = s_.Server, .e = SystemErrorText(err)}));
            return;
        }
        // Only the server we talk to may deliver the data; anyone else who
        // finds the port first is turned away and the listener waits on.
        Ipv4 peer = 0;
        uint16_t peerPort = 0;
        if (SockPeerAddress(accepted, peer, peerPort) != 0 || peer != controlPeer_) {
            CloseSocket(accepted);
            return;
        }
        if (SockAsyncSelect(accepted, window_, SocketMessage, FD_READ | FD_CLOSE) != 0) {
            // A data connection whose bytes would never be reported is no
            // use; the server sees it reset and the listener waits on.
            const int err = SockLastError();
            AbortOnClose(accepted);
            CloseSocket(accepted);
            (void)Error(err, Text(Text::AsyncSelectFailed));
            return;
        }
        data_ = accepted;
        dataConnected_ = true;
        CloseSocket(listen_);
        break;
    }
    case FD_CONNECT:
        if (error != 0) {
            const bool isData = s == data_;
            if (s != control_ && !isData) return;
            const std::string name = isData ? dataAddress_ : s_.Server;
            AbortOnClose(s);
            CloseSocket(isData ? data_ : control_);
            // The socket is gone; what the handler does next is its own.
            (void)Error(error, Text(Text::ConnectFailed, {.s = name, .e = SystemErrorText(error)}));
        } else {
            OnConnected(s);
        }
        break;
    case FD_CLOSE:
        OnClosed(s, error);
        break;
    }
}

void TkxDownCls::OnConnected(SOCKET s) {
    if (s == control_) {
        linked_ = true;
        if (useFtp_ && !localAddressKnown_) {
            Ipv4 local = 0;
            uint16_t localPort = 0;
            if (SockLocalAddress(control_, local, localPort) == 0) {
                localAddress_ = DottedAddress(local);
                localAddressKnown_ = true;
                if (s_.ListenPort == 0) s_.ListenPort = localPort + 1;
            }
        }
        const uint64_t g = generation_;
        if (Events.OnLinked) Events.OnLinked();
        if (!Running(g)) return;
        if (!useFtp_) SendHttpRequest();
    } else if (s == data_) {
        dataConnected_ = true;
    }
}

void TkxDownCls::OnClosed(SOCKET s, int error) {
    // Fails only for a socket already closed, which reports nothing more.
    (void)SockAsyncSelect(s, window_, 0, 0);
    // Whatever was queued before the close runs first.
    const uint64_t g = generation_;
    ProcessMessages();
    if (!Running(g)) return;
    if (s == control_ && quitting_) {
        if (quitClosed_) quitClosed_->Set();
        return;
    }
    if (s != control_ && s != data_ && s != listen_) return;
    if (error != 0 && !Error(error, SystemErrorText(error))) return;
    AbortOnClose(s);
    const uint64_t g2 = generation_;
    if (s == control_)
        ControlClosed();
    else
        DataClosed();
    if (!Running(g2)) return;
    if (s == control_) CloseSocket(control_);
    if (s == data_) CloseSocket(data_);
    if (s == listen_) CloseSocket(listen_);
}

void TkxDownCls::ControlClosed() {
    const bool dataStillComing =
        dataConnected_ && (xfer_.TotalLength < 0 || xfer_.Position < xfer_.TotalLength);
    if (!dataStillComing) CloseAll();
    linked_ = false;
    const uint64_t g = generation_;
    if (Events.OnConnectionLost) Events.OnConnectionLost();
    if (!Running(g)) return;
    // A body of unknown length ends with the connection; a chunked one only
    // counts as whole once its last chunk arrived. Nothing follows the
    // completion here, so whether its handler stopped the download is moot.
    const bool bodyWhole =
        receive_ == HttpReceive::Body || (receive_ == HttpReceive::ChunkedBody && chunks_.Done());
    if (!useFtp_ && bodyWhole && xfer_.Position > 0 && xfer_.Position >= xfer_.TotalLength)
        (void)Complete();
}

void TkxDownCls::CloseSocket(SOCKET& s) {
    if (s == INVALID_SOCKET) return;
    // Fails only for a socket the platform no longer knows; it is forgotten
    // here either way.
    (void)SockClose(s);
    s = INVALID_SOCKET;
}

void TkxDownCls::AbortOnClose(SOCKET s) {
    // Without the reset the close is merely orderly: the peer still learns
    // the connection ended, so a failure here is not worth an event.
    (void)SockSetAbortiveClose(s);
}

void TkxDownCls::Retire() {
    ++generation_;
    CloseAll();
}

void TkxDownCls::CloseAll() {
    if (quitClosed_) quitClosed_->Set();
    for (SOCKET* s : {&control_, &data_, &listen_}) {
        if (*s == INVALID_SOCKET) continue;
        AbortOnClose(*s);
        CloseSocket(*s);
    }
    file_.Close();
    linked_ = false;
    dataConnected_ = false;
    outgoing_.Reset();
    writeWatched_ = false;
}

// ---- the control connection's outgoing side ----

platform::WriteOutcome TkxDownCls::WriteSome(std::string_view bytes) {
    if (control_ == INVALID_SOCKET) return {.error = WSAENOTSOCK};
    const auto want = static_cast<int>(std::min<size_t>(bytes.size(), 1 << 30));
    const int n = SockSend(control_, bytes.data(), want);
    if (n >= 0) return {.written = static_cast<size_t>(n)};
    const int err = SockLastError();
    if (err == WSAEWOULDBLOCK) return {.wouldBlock = true};
    return {.error = err};
}

platform::OutgoingBuffer::Status TkxDownCls::SendControl(std::string_view bytes) {
    if (control_ == INVALID_SOCKET) return platform::OutgoingBuffer::Status::Broken;
    return WatchWrites(outgoing_.Send(bytes));
}

void TkxDownCls::FlushControl() {
    // The notification also comes once when it is first selected; with
    // nothing kept there is nothing to do.
    if (outgoing_.Pending() == 0 && !writeWatched_) return;
    // While QUIT waits, a failure is the end the wait is for anyway.
    if (WatchWrites(outgoing_.Flush()) == platform::OutgoingBuffer::Status::Failed && !quitting_)
        (void)ReportSendFailure(); // nothing follows in this call
}

platform::OutgoingBuffer::Status TkxDownCls::WatchWrites(platform::OutgoingBuffer::Status status) {
    const bool want = status == platform::OutgoingBuffer::Status::Waiting;
    if (want == writeWatched_ || control_ == INVALID_SOCKET) return status;
    // Selected only while bytes wait, so a socket that can always take more
    // posts no notification nobody needs; a send that would block arms the
    // platform's watch for the moment it can take more.
    if (SockAsyncSelect(control_, window_, SocketMessage,
                        FD_READ | FD_CLOSE | (want ? FD_WRITE : 0)) != 0) {
        if (!want) return status; // still watched: a spare notification, found empty
        // Without the notification the rest would wait for ever.
        const int err = SockLastError();
        (void)Error(err, Text(Text::AsyncSelectFailed)); // the caller looks at the socket next
        return platform::OutgoingBuffer::Status::Broken;
    }
    writeWatched_ = want;
    return status;
}

bool TkxDownCls::ReportSendFailure() {
    const int err = outgoing_.Error();
    return Error(err, SystemErrorText(err));
}

void TkxDownCls::ReceiveBlocks(const SOCKET& s,
                               const std::function<bool(std::string_view)>& handle) {
    // Up to 500,000 bytes per notification, taken in blocks small enough to
    // stay in the processor's cache between the receive and the write.
    const uint64_t g = generation_;
    size_t taken = 0;
    while (taken < kBytesPerNotification && s != INVALID_SOCKET) {
        TouchActivity();
        const int want = static_cast<int>(std::min(block_.size(), kBytesPerNotification - taken));
        const int n = SockRecv(s, block_.data(), want);
        if (n <= 0) return; // nothing more now; the end or an error arrives as the close
        taken += static_cast<size_t>(n);
        if (!handle(std::string_view(block_.data(), static_cast<size_t>(n))) || !Running(g)) return;
    }
}

bool TkxDownCls::WriteBlock(std::string_view bytes) {
    if (file_.Write(bytes, xfer_.Position)) return true;
    // The block is abandoned whether or not the handler stopped the download.
    (void)Error(kErrWriteFailed);
    return false;
}

bool TkxDownCls::WriteBody(std::string_view bytes) {
    if (bytes.empty()) return true;
    // Stopped: the rest of a block already read is not the file's any more.
    if (!file_.IsOpen()) return false;
    const uint64_t g = generation_;
    if (!WriteBlock(bytes)) return false;
    xfer_.Position += static_cast<int64_t>(bytes.size());
    return Running(g);
}

} // namespace tumoli::download
