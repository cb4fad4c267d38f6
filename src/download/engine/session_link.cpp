// What carries HTTP on the control connection: the plain socket, a tunnel
// through the proxy (CONNECT) and TLS over either.

#include "download/engine/download_session.h"
#include "download/engine/download_url.h"
#include "download/engine/http_request.h"
#include "download/engine/http_response.h"
#include "download/engine/tls_channel.h"
#include "platform/number_text.h"
#include "platform/socket_errors.h"

#include <cctype>

namespace tumoli::download {

using namespace platform;

namespace {

EngineError ErrorOf(TlsFailure failure) {
    switch (failure) {
    case TlsFailure::Untrusted:
        return kErrCertUntrusted;
    case TlsFailure::WrongHost:
        return kErrCertWrongHost;
    case TlsFailure::Expired:
        return kErrCertExpired;
    case TlsFailure::None:
    case TlsFailure::Failed:
        break;
    }
    return kErrSecureFailed;
}

// Any success answers CONNECT with the tunnel: the proxy relays from the end
// of its head on.
bool OpensTunnel(const std::string& code) {
    return code.size() == 3 && code[0] == '2' &&
           std::isdigit(static_cast<unsigned char>(code[1])) &&
           std::isdigit(static_cast<unsigned char>(code[2]));
}

} // namespace

void TkxDownCls::StartHttpExchange() {
    if (useTls_ && s_.UseProxy) {
        SetLink(Link::Tunnel);
        SendConnectRequest();
    } else if (useTls_) {
        StartTls();
    } else {
        SendHttpRequest();
    }
}

void TkxDownCls::SendConnectRequest() {
    TouchActivity();
    const HttpRequest request =
        BuildConnectRequest(HostForUrl(s_.Server), static_cast<uint16_t>(s_.Port), s_.User_Agent,
                            s_.UseProxyUser, s_.ProxyUserName, s_.ProxyPassword);
    if (SendControl(request.Bytes) == platform::OutgoingBuffer::Status::Failed &&
        !ReportSendFailure())
        return;
    if (control_ == INVALID_SOCKET) return;
    (void)Message(request.Shown, kMsgSent); // the last thing this call does
}

void TkxDownCls::ReadTunnelReply() {
    ReceiveBlocks(control_, [this](std::string_view block) {
        tunnelReader_.Feed(block);
        if (!tunnelReader_.Complete()) return true;
        // The server speaks inside the tunnel only after our hello, so
        // nothing follows the proxy's head yet.
        const std::string head = tunnelReader_.Take();
        const StatusLine status = ParseStatusLine(head);
        const std::string shown = HeadWithoutBlankLine(head);
        if (OpensTunnel(status.Code)) {
            if (Message(shown, kMsgReceived)) StartTls();
            return false;
        }
        // The proxy refused: its answer is the error, as a server's would be,
        // and nothing more is read from it.
        SetLink(Link::Plain);
        SetReceive(HttpReceive::Discard);
        if (!Message(shown, kMsgReceived)) return false;
        xfer_.Position = -1;
        const auto number = StrToInt(status.Code);
        (void)Error(number.value_or(kErrUnnumberedAnswer),
                    number ? status.Reason : shown.substr(0, shown.find('\r')));
        return false;
    });
}

void TkxDownCls::StartTls() {
    // A close handled while the proxy's answer was shown leaves nothing to
    // secure.
    if (control_ == INVALID_SOCKET) return;
    // The channel exists before anything can pump messages: a server that
    // speaks first has its bytes handled as part of the handshake.
    std::string error;
    tls_ = TlsChannel::Open(control_, s_.Server, TlsChannel::Transport::AsyncSocket, error);
    if (!tls_) {
        CloseAll();
        (void)Error(kErrSecureFailed, Text(Text::SecureFailed, {.s = s_.Server, .e = error}));
        return;
    }
    SetLink(Link::Handshake);
    if (!Message(Text(Text::SecureConnecting, {.s = s_.Server}), kMsgStatus)) return;
    // The message's handler may have run the handshake's notifications, or
    // the close, already.
    if (control_ == INVALID_SOCKET || link_ != Link::Handshake) return;
    ContinueHandshake();
}

void TkxDownCls::ContinueHandshake() {
    if (!tls_ || control_ == INVALID_SOCKET) return;
    TouchActivity();
    switch (tls_->Handshake()) {
    case TlsChannel::Status::Done: {
        // The handshake may have waited for the write notification.
        (void)WatchWrites(platform::OutgoingBuffer::Status::Sent);
        SetLink(Link::Secure);
        if (!Message(Text(Text::SecureConnected, {.e = tls_->Description()}), kMsgStatus)) return;
        SendHttpRequest();
        return;
    }
    case TlsChannel::Status::WantRead:
        (void)WatchWrites(platform::OutgoingBuffer::Status::Sent);
        return;
    case TlsChannel::Status::WantWrite:
        // Without the notification the handshake would wait for ever; a
        // failure to select it is reported there and the socket is closed.
        if (WatchWrites(platform::OutgoingBuffer::Status::Waiting) ==
            platform::OutgoingBuffer::Status::Broken)
            CloseAll();
        return;
    case TlsChannel::Status::Closed:
    case TlsChannel::Status::Failed:
        break;
    }
    // Never a fallback to plain HTTP: the download ends here with the reason.
    const EngineError e = ErrorOf(tls_->Failure());
    const std::string reason = tls_->FailureText();
    CloseAll();
    (void)Error(e, Text(TextOf(e), {.s = s_.Server, .e = reason}));
}

int TkxDownCls::ReceiveSome(SOCKET s, char* buffer, int length) {
    if (s != control_ || link_ != Link::Secure) return SockRecv(s, buffer, length);
    const TlsChannel::Io io = tls_->Read(buffer, static_cast<size_t>(length));
    if (io.bytes > 0) return static_cast<int>(io.bytes);
    if (io.status != TlsChannel::Status::Failed) return -1; // wait; an end comes as the close
    // A channel that failed mid-stream carries nothing more that can be trusted.
    const std::string reason = tls_->FailureText();
    CloseAll();
    (void)Error(kErrSecureFailed, Text(Text::SecureFailed, {.s = s_.Server, .e = reason}));
    return -1;
}

} // namespace tumoli::download
