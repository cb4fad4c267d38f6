#pragma once
// One download (TkxDownCls): fetches one address over HTTP, HTTPS or FTP
// into one local file, driven by the socket notifications that reach the
// component's window. It never blocks except in name resolution, never
// starts threads and takes no locks.

#include "download/engine/body_pipe.h"
#include "download/engine/chunk_decoder.h"
#include "download/engine/cookie_source.h"
#include "download/engine/download_settings.h"
#include "download/engine/engine_errors.h"
#include "download/engine/ftp_dialogue.h"
#include "download/engine/ftp_reply.h"
#include "download/engine/http_response.h"
#include "download/engine/local_file.h"
#include "download/engine/message_texts.h"
#include "download/engine/state_trace.h"
#include "platform/async_socket.h"
#include "platform/outgoing_buffer.h"
#include "platform/win_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tumoli::platform {
class WaitableEvent;
}

namespace tumoli::download {

class TlsChannel;

// The message that carries socket notifications to the component's window.
inline constexpr platform::UINT SocketMessage = platform::WM_USER + 101; // 1125
// The session's own timer on the component's window: the connection to one
// address of the server took too long, the next one is tried.
inline constexpr uintptr_t kNextAddressTimer = 3;
// The most one read notification takes from a socket, so the other
// downloads on the thread get their turn.
inline constexpr size_t kBytesPerNotification = 500000;

// What a status text is: the MsgType of the OnMessage slot.
enum MsgType : int {
    kMsgStatus = 0,   // a step of connecting
    kMsgSent = 1,     // the request or a command, as sent
    kMsgReceived = 2, // a response head or a reply, as received
};

// The seven event slots; each is called only when assigned.
struct SessionEvents {
    std::function<void(const std::string& msg, int msgType)> OnMessage;
    std::function<void(int errorId, const std::string& message)> OnError;
    std::function<void(int32_t value)> OnProgress;
    std::function<void()> OnComplete;
    std::function<void()> OnConnectionLost;
    std::function<void(std::string& url)> OnRedirect;
    std::function<void()> OnLinked;
};

class TkxDownCls : private FtpDialogueHost {
public:
    TkxDownCls(platform::HWND window, DownloadSettings settings);
    ~TkxDownCls() override;
    TkxDownCls(const TkxDownCls&) = delete;
    TkxDownCls& operator=(const TkxDownCls&) = delete;

    void OpenUrl(const std::string& url, const std::string& localFile, bool seekToStart,
                 int64_t startPos);
    // Closes the sockets and the file. Code of this session still on the
    // stack finishes its events but writes nothing more.
    void CloseAll();
    // CloseAll for a session being stopped or replaced: its code still on
    // the stack stops at the next event and touches no socket again.
    void Retire();
    void HandleSocketMessage(platform::WPARAM wParam, platform::LPARAM lParam);
    // The kNextAddressTimer tick.
    void OnNextAddressTimer();

    DownloadSettings& Settings() { return s_; }
    SessionEvents Events;
    CookieSource* Cookies = nullptr;
    // Sees the state changes of the FTP dialogue and the HTTP receive side.
    StateTrace Trace;

    bool Linked() const { return linked_; }
    int64_t Position() const { return xfer_.Position; }
    int64_t TotalLength() const { return xfer_.TotalLength; }
    int64_t RangeStart() const { return xfer_.RangeStart; }
    bool SeekToStart() const { return seekToStart_; }
    bool Chunked() const { return receive_ == HttpReceive::ChunkedBody; }
    int64_t ChunkSum() const { return chunks_.Sum(); }
    const std::string& ContentFilename() const { return contentFilename_; }
    const std::string& Last_Modified() const { return xfer_.Last_Modified; }
    const std::string& URL() const { return url_; }
    // What If-Range would carry to resume the file this download writes:
    // from the last answer that started the file ("" when none).
    // Over FTP the date of the transfer ("FTP " + MDTM digits, "" without).
    const std::string& Validator() const { return useFtp_ ? xfer_.Last_Modified : validator_; }
    // The Retry-After seconds of the last answer's head, if it had one.
    std::optional<int64_t> RetryAfter() const { return retryAfter_; }
    uint32_t LastActivity() const { return lastActivity_; }
    void TouchActivity();

    // What the HTTP side takes the control connection's next bytes for.
    enum class HttpReceive {
        // Waits for a response head up to its blank line. → Body or
        // ChunkedBody for a 200/206 answer, → Discard for any other; stays
        // after a "100" interim answer, for the head that follows it.
        Head,
        // A body written to the file as it comes; ends with its length or
        // with the connection.
        Body,
        // A chunked body through the chunk decoder; ends with the last chunk.
        ChunkedBody,
        // The body of an answer that is not the file: read and dropped.
        Discard,
    };
    static std::string_view ReceiveName(HttpReceive state);

    // What the control connection carries, below HTTP.
    enum class Link {
        // Bytes as they are: plain HTTP and FTP. Stays so.
        Plain,
        // Waits for the proxy's answer to CONNECT → Handshake on a 200.
        Tunnel,
        // The TLS handshake runs on read and write notifications → Secure.
        Handshake,
        // HTTP inside TLS. Stays so.
        Secure,
    };
    static std::string_view LinkName(Link state);

private:
    // ---- events: each returns false when the handler stopped or replaced
    // this download, after which the caller must return at once.
    [[nodiscard]] bool Message(const std::string& text, MsgType type);
    [[nodiscard]] bool Error(int id, const std::string& text);
    [[nodiscard]] bool Error(EngineError e) { return Error(e, Text(TextOf(e))); }
    [[nodiscard]] bool Progress();
    [[nodiscard]] bool Complete();
    bool Running(uint64_t generation) const { return generation == generation_; }

    std::string Text(download::Text row, const TextArgs& args = {}) const {
        return MessageText(s_.Language, row, args);
    }
    bool PrepareFile(int64_t startPos);
    void ConnectServer();
    // Connects to the next of the server's addresses; a failure is an error
    // only for the last one, the others are shown and passed over.
    void ConnectNextAddress();
    bool MoreAddresses() const { return nextAddress_ < addresses_.size(); }
    void StopNextAddressTimer();
    // Creates, registers and connects a socket; INVALID_SOCKET on failure,
    // which is reported as an error when `report` is set.
    platform::SOCKET StartConnect(const platform::NetAddress& address, const std::string& name,
                                  bool report = true);
    void OnConnected(platform::SOCKET s);
    void OnClosed(platform::SOCKET s, int error);
    void CloseSocket(platform::SOCKET& s);
    static void AbortOnClose(platform::SOCKET s);
    bool WriteBlock(std::string_view bytes);
    // Hands what the socket has, block by block, to `handle` until the
    // notification's share is taken, the socket is dry or closed, `handle`
    // returns false or the session is replaced.
    void ReceiveBlocks(const platform::SOCKET& s,
                       const std::function<bool(std::string_view)>& handle);

    // ---- the control connection's outgoing side, for both protocols
    // The one place bytes leave for the control connection: a plain socket
    // send today, the TLS layer's write when there is one.
    platform::WriteOutcome WriteSome(std::string_view bytes);
    // Queues bytes behind what is still waiting and sends what the
    // connection takes now. Reports nothing: a Failed status is the
    // caller's to report (ReportSendFailure) or to let pass.
    platform::OutgoingBuffer::Status SendControl(std::string_view bytes);
    // On the write notification: sends what is kept, reports a failure.
    void FlushControl();
    // Watches for the write notification only while bytes wait.
    platform::OutgoingBuffer::Status WatchWrites(platform::OutgoingBuffer::Status status);
    [[nodiscard]] bool ReportSendFailure();

    // ---- what the control connection carries
    void SetLink(Link next);
    // After the connect: CONNECT through a proxy, the handshake, or the
    // request at once.
    void StartHttpExchange();
    void SendConnectRequest();
    void ReadTunnelReply();
    void StartTls();
    void ContinueHandshake();
    // Bytes from a socket: through TLS on a secure control connection.
    int ReceiveSome(platform::SOCKET s, char* buffer, int length);
    // ReceiveBlocks through the pipe while `splices` holds: the same share
    // per notification, `afterMove` after each move as after each block.
    // False when the system refused at once: the socket is then read into
    // blocks, from where it stands.
    bool ReceiveSpliced(const platform::SOCKET& s, bool (TkxDownCls::*splices)() const,
                        bool (TkxDownCls::*afterMove)());

    // HTTP
    void SendHttpRequest();
    void ReadHttpResponse();
    // A plain body of known length bound for a regular file (or the null
    // device) goes from the socket to the file through a pipe, never through
    // this process; the rest (the head, chunks, TLS, other targets, bytes
    // past the length) is read into the receive block.
    bool SplicesBody() const;
    // The one place the receive state changes.
    void SetReceive(HttpReceive next);
    void HandleHttpBlock(std::string_view block);
    void HandleHead(std::string_view head, std::string_view rest);
    bool WriteBody(std::string_view bytes);
    // The part of a block that still belongs to a body of known length.
    std::string_view WithinBody(std::string_view block) const;
    [[nodiscard]] bool ProgressAndCompletion();
    // The bytes on disk cannot be trusted to belong with this answer: the
    // rest of it is dropped and the file emptied for a start from 0. False
    // when the file could not be emptied.
    bool EmptyFileForRestart();
    // `errorShown`: the close already raised its own error.
    void ControlClosed(bool errorShown);
    // The connection ended before the file was whole.
    void ConnectionLost();

    // FTP
    void ReadFtpReply();
    void ReadFtpData();
    // FTP data of known length bound for such a file goes the same way, up
    // to that length; what a server sends past it is read into the block.
    bool SplicesFtpData() const;
    void DataClosed();
    void ShowReply(const std::string& text) override;
    void SendCommand(const std::string& command) override;
    void RaiseError(int number, const std::string& text) override;
    void ConnectData(const std::string& address, uint16_t port) override;
    std::string ListenForData() override;
    void CloseData() override;
    void RestartFile() override;
    void ResumeMisfit() override;
    bool StillRunning() const override { return Running(dialogueGeneration_); }

    platform::HWND window_;
    DownloadSettings s_;
    FtpTransfer xfer_; // Path, offsets and lengths, shared with the FTP dialogue
    std::unique_ptr<FtpDialogue> dialogue_;
    uint64_t dialogueGeneration_ = 0;
    uint64_t generation_ = 0; // grows with every OpenUrl and Retire

    std::string url_;
    std::string localFile_;
    bool seekToStart_ = false;
    std::string schemePrefix_;
    bool useFtp_ = false;
    bool useHttpUser_ = false;
    LocalFile file_;
    platform::SOCKET control_ = 0, data_ = 0, listen_ = 0;
    bool linked_ = false;
    bool dataConnected_ = false;
    uint32_t lastActivity_ = 0;
    std::vector<platform::NetAddress> addresses_; // the server's (or proxy's), in order
    size_t nextAddress_ = 0;                      // the one to try after the current
    bool nextAddressTimer_ = false;
    platform::NetAddress controlPeer_;
    bool useTls_ = false;
    Link link_ = Link::Plain;
    std::unique_ptr<TlsChannel> tls_;
    ResponseHeadReader tunnelReader_;
    platform::OutgoingBuffer outgoing_; // the request, or FTP commands, not taken yet
    bool writeWatched_ = false;         // the control socket reports FD_WRITE

    // HTTP response state
    HttpReceive receive_ = HttpReceive::Head;
    ResponseHeadReader headReader_;
    ChunkDecoder chunks_;
    std::string contentFilename_;
    std::string validator_;
    bool resumedPart_ = false; // the body is a 206 continuing the file on disk
    // Where Content-Length ends the body in the file; -1 when the chunks or
    // the connection's end do. Bytes past it are not the file's.
    int64_t bodyEnd_ = -1;
    std::optional<int64_t> retryAfter_;
    std::vector<char> block_; // one receive: small enough to stay in cache
    BodyPipe bodyPipe_;
    bool spliceRefused_ = false; // the socket or the pipe cannot splice: blocks only
    bool spliced_ = false;       // some of this download's body went through the pipe

    // FTP state
    FtpReplyReader replies_;
    std::string dataAddress_;
    std::string localAddress_;
    platform::NetAddress localNet_;
    bool localAddressKnown_ = false;
    bool progressRaised_ = false; // a progress event went out for this download
    int32_t listenerPort_ = 0;
    bool quitting_ = false;
    platform::WaitableEvent* quitClosed_ = nullptr; // set while QUIT waits for the close
};

} // namespace tumoli::download
