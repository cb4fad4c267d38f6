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
    // The mode may have been changed while the download runs: it counts from
    // the next data connection on.
    xfer_.PortMode = !s_.FtpPASVMode;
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
    // An extended reply names no address: it is the control connection's.
    dataAddress_ = address.empty() ? AddressText(controlPeer_) : address;
    // The reply may name any host; the data still comes only from the server
    // we are talking to.
    NetAddress target = controlPeer_;
    target.Port = port;
    const SOCKET s = StartConnect(target, dataAddress_);
    if (s != INVALID_SOCKET) data_ = s;
}

std::string TkxDownCls::ListenForData() {
    if (!localAddressKnown_) {
        NetAddress local;
        if (SockLocalNetAddress(control_, local) != 0) local = *ParseNetAddress("127.0.0.1");
        localNet_ = local;
        localAddress_ = AddressText(local);
        localAddressKnown_ = true;
    }
    // Bound to the address the server already reaches us on, not to every
    // interface of the machine.
    NetAddress bindAddress = localNet_;
    listenerPort_ = 65535;
    for (int32_t port = s_.ListenPort; port <= 65535; ++port) {
        SOCKET s = SockCreateFor(bindAddress.Family);
        if (s == INVALID_SOCKET) break;
        bindAddress.Port = static_cast<uint16_t>(port);
        if (SockBindTo(s, bindAddress) == 0 && SockListen(s, 1) == 0) {
            if (SockAsyncSelect(s, window_, SocketMessage, FD_ACCEPT) != 0) {
                // No other port would fare better. The PORT command still
                // goes out, and the server's refusal ends the dialogue.
                const int err = SockLastError();
                CloseSocket(s);
                (void)Error(err, Text(Text::AsyncSelectFailed));
                break;
            }
            NetAddress bound;
            // Port 0 asks the system for one; any other is the one bound.
            listenerPort_ = SockLocalNetAddress(s, bound) == 0 ? bound.Port : port;
            listen_ = s;
            break;
        }
        CloseSocket(s);
    }
    const auto port = static_cast<uint16_t>(listenerPort_);
    if (localNet_.Family == AddressFamily::V6) return EprtCommand(localAddress_, true, port);
    return PortCommand(localAddress_, port);
}

void TkxDownCls::CloseData() {
    for (SOCKET* s : {&data_, &listen_}) {
        if (*s == INVALID_SOCKET) continue;
        AbortOnClose(*s);
        CloseSocket(*s);
    }
    dataConnected_ = false;
}

void TkxDownCls::RestartFile() {
    if (!file_.Restart()) {
        (void)Error(kErrWriteFailed); // StillRunning() tells the dialogue the rest
        return;
    }
    xfer_.Position = 0;
    xfer_.RangeStart = 0;
}

void TkxDownCls::ResumeMisfit() {
    const bool emptied = file_.Restart();
    xfer_.Position = -1;
    (void)Error(emptied ? kErrResumeMismatch : kErrWriteFailed); // StillRunning() tells the rest
}

void TkxDownCls::ReadFtpData() {
    if (SplicesFtpData() &&
        ReceiveSpliced(data_, &TkxDownCls::SplicesFtpData, &TkxDownCls::Progress))
        return;
    ReceiveBlocks(data_, [this](std::string_view block) { return WriteBody(block) && Progress(); });
}

bool TkxDownCls::SplicesFtpData() const {
    // The data connection's end decides when the file is whole: bytes past
    // the length the server named are still the file's, read the ordinary way.
    return useFtp_ && !spliceRefused_ && data_ != INVALID_SOCKET &&
           xfer_.TotalLength > xfer_.Position && xfer_.Position >= 0 && file_.Spliceable();
}

void TkxDownCls::DataClosed() {
    dataConnected_ = false;
    file_.Close();
    CloseData();
    if (control_ != INVALID_SOCKET) {
        // A courtesy: if it cannot go, the close or the time limit ends the
        // wait just the same. The server's "226" for the transfer, if it has
        // not come yet, arrives during the wait.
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
    // A known length must be reached; an unknown one is whole only when the
    // server said so with its "226": a cut data connection looks the same.
    const bool whole = xfer_.TotalLength >= 0 ? xfer_.Position >= xfer_.TotalLength
                                              : dialogue_->TransferComplete();
    if (whole) {
        // An empty file brings no block and so no progress event, without
        // which the owner would never hear of the completion.
        if (!progressRaised_ && !Progress()) return;
        (void)Complete(); // the last thing this download does
        return;
    }
    const uint64_t g2 = generation_;
    if (Events.OnConnectionLost) Events.OnConnectionLost();
    if (Running(g2)) ConnectionLost();
}

} // namespace tumoli::download
