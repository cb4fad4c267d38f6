#include "download/engine/download_session.h"

#include "download/engine/download_url.h"
#include "download/engine/tls_channel.h"
#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/socket_errors.h"
#include "platform/waitable_event.h"

#include <algorithm>

namespace tumoli::download {

using namespace platform;

namespace {
constexpr size_t kBlockSize = 128 * 1024;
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

std::string_view TkxDownCls::LinkName(Link state) {
    switch (state) {
    case Link::Plain:
        return "Plain";
    case Link::Tunnel:
        return "Tunnel";
    case Link::Handshake:
        return "Handshake";
    case Link::Secure:
        return "Secure";
    }
    return "?";
}

void TkxDownCls::SetLink(Link next) {
    if (next == link_) return;
    if (Trace) Trace("link", LinkName(link_), LinkName(next));
    link_ = next;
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
    progressRaised_ = true;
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
    useTls_ = parsed->UseTls;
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
    xfer_.KnownLength = s_.KnownLength;
    xfer_.KnownDate = s_.IfRange;
    retryAfter_.reset();
    resumedPart_ = false;
    spliceRefused_ = false;
    spliced_ = false;
    bodyEnd_ = -1;
    if (s_.UseProxy) {
        // Through a proxy, FTP addresses are fetched with HTTP as well.
        schemePrefix_ = useFtp_ ? "ftp://" : useTls_ ? "https://" : "http://";
        useFtp_ = false;
        s_.UseFtp = false;
    }
    tls_.reset();
    SetLink(Link::Plain);
    progressRaised_ = false;
    tunnelReader_ = ResponseHeadReader();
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
    std::vector<NetAddress> found;
    if (const int rc = ResolveHostAddresses(name, port, found); rc != 0) {
        // The session stays unconnected, whatever the handler did.
        (void)Error(rc,
                    Text(viaProxy ? Text::ResolveProxyFailed : Text::ResolveServerFailed, args));
        return;
    }
    const std::string first = AddressText(found.front());
    if (!Message(Text(viaProxy ? Text::ProxyResolved : Text::ServerResolved,
                      {.p = s_.ProxyServer, .s = s_.Server, .a = first}),
                 kMsgStatus))
        return;
    SetReceive(HttpReceive::Head);
    outgoing_.Reset();
    writeWatched_ = false;
    addresses_ = std::move(found);
    nextAddress_ = 0;
    ConnectNextAddress();
}

void TkxDownCls::ConnectNextAddress() {
    StopNextAddressTimer();
    while (MoreAddresses()) {
        const NetAddress address = addresses_[nextAddress_++];
        controlPeer_ = address;
        // PASV and PORT can name IPv4 addresses only.
        xfer_.Extended = address.Family == AddressFamily::V6;
        const uint64_t g = generation_;
        control_ = StartConnect(address, s_.Server, !MoreAddresses());
        if (!Running(g)) return;
        if (control_ == INVALID_SOCKET) continue;
        // A server that does not answer on one address may on the next: the
        // wait for this one is cut short.
        if (MoreAddresses() && s_.NextAddressTimeOut > 0)
            nextAddressTimer_ =
                SetTimer(window_, kNextAddressTimer, static_cast<uint32_t>(s_.NextAddressTimeOut));
        return;
    }
}

void TkxDownCls::StopNextAddressTimer() {
    if (!nextAddressTimer_) return;
    // Fails only for a timer no longer running, which is what is wanted.
    (void)KillTimer(window_, kNextAddressTimer);
    nextAddressTimer_ = false;
}

void TkxDownCls::OnNextAddressTimer() {
    StopNextAddressTimer();
    if (control_ == INVALID_SOCKET || linked_ || !MoreAddresses()) return;
    AbortOnClose(control_);
    CloseSocket(control_);
    if (!Message(Text(Text::ConnectFailed, {.s = s_.Server, .e = SystemErrorText(WSAETIMEDOUT)}),
                 kMsgStatus))
        return;
    ConnectNextAddress();
}

SOCKET TkxDownCls::StartConnect(const NetAddress& address, const std::string& name, bool report) {
    if (!Message(Text(Text::CreatingSocket), kMsgStatus)) return INVALID_SOCKET;
    // On each failure below the socket is gone and INVALID_SOCKET tells the
    // caller so; whether the handler stopped the download changes nothing
    // more here. Without `report` another address follows: the failure is
    // only shown.
    auto fail = [&](int err, std::string text) {
        if (report)
            (void)Error(err, text);
        else
            (void)Message(text, kMsgStatus);
        return INVALID_SOCKET;
    };
    SOCKET s = SockCreateFor(address.Family);
    if (s == INVALID_SOCKET) return fail(SockLastError(), Text(Text::CreateSocketFailed));
    if (SockAsyncSelect(s, window_, SocketMessage, FD_READ | FD_CONNECT | FD_CLOSE) != 0) {
        const int err = SockLastError();
        CloseSocket(s);
        return fail(err, Text(Text::AsyncSelectFailed));
    }
    const uint64_t g = generation_;
    if (!Message(Text(Text::Connecting, {.s = name}), kMsgStatus) || !Running(g)) {
        CloseSocket(s);
        return INVALID_SOCKET;
    }
    if (SockConnectTo(s, address) != 0 && SockLastError() != WSAEWOULDBLOCK) {
        const int err = SockLastError();
        CloseSocket(s);
        return fail(err, Text(Text::ConnectFailedAtOnce, {.s = name}));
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
            if (link_ == Link::Tunnel)
                ReadTunnelReply();
            else if (link_ == Link::Handshake)
                ContinueHandshake();
            else if (useFtp_)
                ReadFtpReply();
            else
                ReadHttpResponse();
        } else if (s == data_) {
            ReadFtpData();
        }
        break;
    case FD_WRITE:
        if (s != control_) break;
        if (link_ == Link::Handshake)
            ContinueHandshake();
        else
            FlushControl();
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
        NetAddress peer;
        if (SockPeerNetAddress(accepted, peer) != 0 || !SameHost(peer, controlPeer_)) {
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
            if (!isData && MoreAddresses()) {
                // The server may still be reached at its next address.
                if (!Message(Text(Text::ConnectFailed, {.s = name, .e = SystemErrorText(error)}),
                             kMsgStatus))
                    return;
                ConnectNextAddress();
                return;
            }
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
        StopNextAddressTimer();
        linked_ = true;
        if (useFtp_ && !localAddressKnown_) {
            NetAddress local;
            if (SockLocalNetAddress(control_, local) == 0) {
                localNet_ = local;
                localAddress_ = AddressText(local);
                localAddressKnown_ = true;
                if (s_.ListenPort == 0) s_.ListenPort = local.Port + 1;
            }
        }
        const uint64_t g = generation_;
        if (Events.OnLinked) Events.OnLinked();
        if (!Running(g)) return;
        if (!useFtp_) StartHttpExchange();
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
    // The socket is at its end once every byte was received, but a secure
    // channel may still hold some of them: they are the file's first.
    if (s == control_ && link_ == Link::Secure && !useFtp_) {
        ReadHttpResponse();
        if (!Running(g) || control_ == INVALID_SOCKET) return;
    }
    // A close during the handshake is the handshake's failure, whichever of
    // the last read and the close is handled first. An orderly end is met by
    // the channel, which names it; a reset names itself.
    if (s == control_ && link_ == Link::Handshake && error == 0) {
        ContinueHandshake();
        if (!Running(g) || control_ == INVALID_SOCKET) return;
    }
    if (s == control_ && link_ == Link::Handshake) {
        // Reset, or the channel still waits for bytes a closed socket will
        // never bring.
        const std::string reason = error ? SystemErrorText(error) : std::string(kTlsClosedText);
        CloseAll();
        (void)Error(kErrSecureFailed, Text(Text::SecureFailed, {.s = s_.Server, .e = reason}));
        return;
    }
    if (error != 0 && !Error(error, SystemErrorText(error))) return;
    AbortOnClose(s);
    const uint64_t g2 = generation_;
    if (s == control_)
        ControlClosed(error != 0);
    else
        DataClosed();
    if (!Running(g2)) return;
    if (s == control_) CloseSocket(control_);
    if (s == data_) CloseSocket(data_);
    if (s == listen_) CloseSocket(listen_);
}

void TkxDownCls::ControlClosed(bool errorShown) {
    const bool dataStillComing =
        dataConnected_ && (xfer_.TotalLength < 0 || xfer_.Position < xfer_.TotalLength);
    if (!dataStillComing) CloseAll();
    linked_ = false;
    const uint64_t g = generation_;
    if (Events.OnConnectionLost) Events.OnConnectionLost();
    if (!Running(g)) return;
    if (useFtp_) {
        // While data still comes, the end of the data connection decides.
        if (dataStillComing || errorShown) return;
        // A server may end the control connection right after its 226,
        // before the data connection's end is handled.
        const bool whole = dialogue_->CurrentStep() == FtpDialogue::Transfer &&
                           (xfer_.TotalLength >= 0 ? xfer_.Position >= xfer_.TotalLength
                                                   : dialogue_->TransferComplete());
        if (!whole) {
            ConnectionLost();
            return;
        }
        if (!progressRaised_ && !Progress()) return;
        (void)Complete();
        return;
    }
    bool whole = false;
    switch (receive_) {
    case HttpReceive::Discard:
        return; // an error status said all there is to say
    case HttpReceive::Head:
        break;
    case HttpReceive::ChunkedBody:
        // Whole once its last chunk arrived.
        whole = chunks_.Done();
        break;
    case HttpReceive::Body:
        // A known length is whole when reached; an unknown one ends with the
        // connection, over TLS only with the server's close_notify, since a
        // cut there could be anyone's.
        whole = xfer_.TotalLength >= 0 ? xfer_.Position >= xfer_.TotalLength
                                       : !tls_ || tls_->CloseNotify();
        break;
    }
    // Nothing follows either event here, so whether its handler stopped the
    // download is moot. The close may be handled while the head's events
    // pump messages, before the head's own progress event went out: the
    // owner hears of the data before the completion all the same.
    if (whole) {
        if (!progressRaised_ && !Progress()) return;
        (void)Complete();
    } else if (!errorShown) {
        ConnectionLost();
    }
}

void TkxDownCls::ConnectionLost() {
    (void)Error(kErrConnectionLost, Text(TextOf(kErrConnectionLost), {.s = s_.Server}));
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
    StopNextAddressTimer();
    for (SOCKET* s : {&control_, &data_, &listen_}) {
        if (*s == INVALID_SOCKET) continue;
        AbortOnClose(*s);
        CloseSocket(*s);
    }
    file_.Close();
    bodyPipe_.Close();
    linked_ = false;
    dataConnected_ = false;
    outgoing_.Reset();
    writeWatched_ = false;
}

// ---- the control connection's outgoing side ----

platform::WriteOutcome TkxDownCls::WriteSome(std::string_view bytes) {
    if (control_ == INVALID_SOCKET) return {.error = WSAENOTSOCK};
    if (link_ == Link::Secure) {
        const TlsChannel::Io io = tls_->Write(bytes.data(), bytes.size());
        if (io.bytes > 0) return {.written = io.bytes};
        if (io.status == TlsChannel::Status::WantWrite || io.status == TlsChannel::Status::WantRead)
            return {.wouldBlock = true};
        return {.error = WSAECONNABORTED};
    }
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
    if (Trace) Trace("send", writeWatched_ ? "Waiting" : "Sent", want ? "Waiting" : "Sent");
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
    while (s != INVALID_SOCKET) {
        if (taken >= kBytesPerNotification) {
            // What a secure channel still holds gets a notification of its
            // own, behind the messages already waiting: no readiness of the
            // socket would announce those bytes. (At the close the channel
            // holds less than one share: the socket was read dry first.)
            if (s == control_ && link_ == Link::Secure && tls_->HasPending())
                (void)SockPostRead(s); // fails only for a socket no longer known
            return;
        }
        TouchActivity();
        const int want = static_cast<int>(std::min(block_.size(), kBytesPerNotification - taken));
        const int n = ReceiveSome(s, block_.data(), want);
        if (n <= 0) return; // nothing more now; the end or an error arrives as the close
        taken += static_cast<size_t>(n);
        if (!handle(std::string_view(block_.data(), static_cast<size_t>(n))) || !Running(g)) return;
    }
}

bool TkxDownCls::ReceiveSpliced(const SOCKET& s, bool (TkxDownCls::*splices)() const,
                                bool (TkxDownCls::*afterMove)()) {
    if (!bodyPipe_.Ready()) {
        spliceRefused_ = true;
        return false;
    }
    const uint64_t g = generation_;
    size_t taken = 0;
    while ((this->*splices)() && taken < kBytesPerNotification) {
        TouchActivity();
        const int64_t left = xfer_.TotalLength - xfer_.Position;
        const int want = static_cast<int>(std::min<int64_t>(
            {bodyPipe_.Capacity(), static_cast<int64_t>(kBytesPerNotification - taken), left}));
        const int n = SockReceiveToPipe(s, bodyPipe_.WriteEnd(), want);
        if (n < 0 && SockLastError() == WSAEINVAL) {
            // Nothing was taken: the same bytes are read the ordinary way.
            spliceRefused_ = true;
            if (spliced_ && Trace) Trace("body", "Spliced", "Read");
            return false;
        }
        if (n <= 0) return true; // nothing more now; the end or an error arrives as the close
        taken += static_cast<size_t>(n);
        if (!spliced_ && Trace) Trace("body", "Read", "Spliced");
        spliced_ = true;
        // As WriteBody does with a block.
        if (!file_.WriteFromPipe(bodyPipe_.ReadEnd(), static_cast<size_t>(n), xfer_.Position)) {
            bodyPipe_.Close(); // it may still hold bytes that are not the file's now
            (void)Error(kErrWriteFailed);
            return true;
        }
        xfer_.Position += n;
        if (!(this->*afterMove)() || !Running(g)) return true;
    }
    // Past the share, or the bytes changed path (their length reached): what
    // the socket still holds brings its own notification, as after a block.
    return true;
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
