// The FTP half of a download session: the control dialogue's host and the
// data connection.

#include "download/engine/download_session.h"
#include "platform/message_loop.h"
#include "platform/socket_errors.h"
#include "platform/text_case.h"
#include "platform/waitable_event.h"

namespace tumoli::download {

using namespace platform;

namespace {
constexpr int kControlBlock = 8000;
constexpr int kQuitWaitMs = 5000;
} // namespace

void TkxDownCls::ReadFtpReply() {
    TouchActivity();
    char buf[kControlBlock];
    const int n = SockRecv(control_, buf, kControlBlock);
    if (n <= 0) return;
    // A zero byte ends the text of a block.
    std::string_view text(buf, static_cast<size_t>(n));
    text = text.substr(0, text.find('\0'));
    replies_.Feed(text);
    while (auto reply = replies_.Next()) {
        if (TrimBlanks(*reply).find_first_not_of("\r\n") == std::string_view::npos) continue;
        dialogueGeneration_ = generation_;
        dialogue_->OnReply(*reply);
        if (!Running(dialogueGeneration_) || control_ == INVALID_SOCKET) return;
    }
}

// The dialogue asks StillRunning() after each of these calls, so what the
// event handlers did is looked at there rather than here.
void TkxDownCls::ShowReply(const std::string& text) {
    (void)Message(text, kMsgReceived);
}

void TkxDownCls::SendCommand(const std::string& command) {
    if (control_ == INVALID_SOCKET) return;
    // A command the socket cannot take at once goes, in order, with the
    // write notification; after a failure nothing more goes or is shown.
    switch (SendControl(command + "\r\n")) {
    case platform::OutgoingBuffer::Status::Sent:
    case platform::OutgoingBuffer::Status::Waiting:
        break;
    case platform::OutgoingBuffer::Status::Failed:
        (void)ReportSendFailure();
        return;
    case platform::OutgoingBuffer::Status::Broken:
        return;
    }
    // The password is not shown.
    (void)Message(command.rfind("PASS ", 0) == 0 ? std::string("PASS ********") : command,
                  kMsgSent);
}

void TkxDownCls::RaiseError(int number, const std::string& text) {
    (void)Error(number, text);
}

void TkxDownCls::ConnectData(const std::string& address, uint16_t port) {
    dataAddress_ = address;
    // The reply may name any host; the data still comes only from the server
    // we are talking to.
    const SOCKET s = StartConnect(controlPeer_, port, dataAddress_);
    if (s != INVALID_SOCKET) data_ = s;
}

std::string TkxDownCls::ListenForData() {
    if (!localAddressKnown_) {
        Ipv4 local = 0;
        uint16_t localPort = 0;
        localAddress_ =
            SockLocalAddress(control_, local, localPort) == 0 ? DottedAddress(local) : "127.0.0.1";
        localAddressKnown_ = true;
    }
    // Bound to the address the server already reaches us on, not to every
    // interface of the machine.
    const Ipv4 bindAddress = ParseDottedAddress(localAddress_).value_or(0);
    listenerPort_ = 65535;
    for (int32_t port = s_.ListenPort; port <= 65535; ++port) {
        SOCKET s = SockCreate();
        if (s == INVALID_SOCKET) break;
        if (SockBind(s, bindAddress, static_cast<uint16_t>(port)) == 0 && SockListen(s, 1) == 0) {
            if (SockAsyncSelect(s, window_, SocketMessage, FD_ACCEPT) != 0) {
                // No other port would fare better. The PORT command still
                // goes out, and the server's refusal ends the dialogue.
                const int err = SockLastError();
                CloseSocket(s);
                (void)Error(err, Text(Text::AsyncSelectFailed));
                break;
            }
            Ipv4 a = 0;
            uint16_t bound = 0;
            // Port 0 asks the system for one; any other is the one bound.
            listenerPort_ = SockLocalAddress(s, a, bound) == 0 ? bound : port;
            listen_ = s;
            break;
        }
        CloseSocket(s);
    }
    return PortCommand(localAddress_, static_cast<uint16_t>(listenerPort_));
}

void TkxDownCls::CloseData() {
    for (SOCKET* s : {&data_, &listen_}) {
        if (*s == INVALID_SOCKET) continue;
        AbortOnClose(*s);
        CloseSocket(*s);
    }
    dataConnected_ = false;
}

void TkxDownCls::ReadFtpData() {
    ReceiveBlocks(data_, [this](std::string_view block) { return WriteBody(block) && Progress(); });
}

void TkxDownCls::DataClosed() {
    dataConnected_ = false;
    file_.Close();
    CloseData();
    if (control_ != INVALID_SOCKET) {
        // A courtesy: if it cannot go, the close or the time limit ends the
        // wait just the same, and the transfer's outcome is known already.
        (void)SendControl("QUIT\r\n");
        // The server ends the control connection after QUIT; its close is
        // watched for through the loop, at most five seconds.
        WaitableEvent closed;
        quitting_ = true;
        quitClosed_ = &closed;
        const uint64_t g = generation_;
        // Closed or not after five seconds, everything is closed next.
        (void)MessageLoop::Current().WaitPumping(closed, kQuitWaitMs);
        quitClosed_ = nullptr;
        quitting_ = false;
        // Stopped or replaced by a handler meanwhile.
        if (!Running(g) || control_ == INVALID_SOCKET) return;
    }
    CloseAll();
    // The last thing this download does: what the handler did is moot.
    if (xfer_.TotalLength < 0 || xfer_.Position >= xfer_.TotalLength)
        (void)Complete();
    else if (Events.OnConnectionLost)
        Events.OnConnectionLost();
}

} // namespace tumoli::download
