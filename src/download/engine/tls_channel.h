#pragma once
// A TLS client over a connected non-blocking socket: TLS 1.2 and 1.3 only,
// the server's name sent (SNI) and its certificate chain checked against the
// system's trust store (SSL_CERT_FILE and SSL_CERT_DIR apply) and against the
// host name or IP address asked for. Nothing here blocks: every call does
// what the socket allows now and says which notification to wait for.
//
// The session keeps one only for https, so plain connections never pass
// through it. One thread uses a channel.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tumoli::download {

// The reason a channel gives when the connection ended under it.
inline constexpr std::string_view kTlsClosedText = "the connection was closed";

// Why the server could not be trusted, or the connection not be made.
enum class TlsFailure {
    None,
    Untrusted, // the chain does not end at a trusted authority
    WrongHost, // the certificate names other hosts
    Expired,   // outside its validity period
    Failed,    // the handshake or the channel itself failed
};

class TlsChannel {
public:
    // How the channel reaches the socket: through the platform's socket calls,
    // which keep the loop's read and write notifications armed, or straight
    // on a descriptor the caller polls itself.
    enum class Transport { AsyncSocket, Descriptor };

    enum class Status {
        Done,      // the call did all it could
        WantRead,  // wait for the read notification, then call again
        WantWrite, // wait for the write notification, then call again
        Closed,    // the peer ended the stream (CloseNotify() tells whether cleanly)
        Failed,    // see Failure() and FailureText()
    };
    struct Io {
        size_t bytes = 0;
        Status status = Status::Done;
    };

    // Nothing when no TLS context can be made or the certificate cannot be
    // checked against `host` (an empty one, for one); the reason is then in
    // `error`.
    static std::unique_ptr<TlsChannel> Open(int socket, const std::string& host,
                                            Transport transport, std::string& error);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Drives the handshake; Done once the channel is ready.
    Status Handshake();
    // Fills the buffer as far as the socket allows; bytes > 0 with Done, or
    // none with the status that stopped it.
    Io Read(char* buffer, size_t length);
    // Writes what it can; bytes may be fewer than asked. After WantWrite the
    // same bytes must be offered again (more may follow them).
    Io Write(const char* data, size_t length);
    // Bytes already inside the channel that no read notification announces.
    bool HasPending() const;
    // The peer ended the stream with close_notify: nothing was cut off.
    bool CloseNotify() const { return closeNotify_; }

    TlsFailure Failure() const { return failure_; }
    // The library's words for the failure.
    const std::string& FailureText() const { return failureText_; }
    // "TLSv1.3 TLS_AES_256_GCM_SHA384" once the handshake is done.
    std::string Description() const;

private:
    TlsChannel() = default;
    Status FailWith(int sslError, bool handshake);
    struct Handle;
    std::unique_ptr<Handle> h_;
    bool closeNotify_ = false;
    TlsFailure failure_ = TlsFailure::None;
    std::string failureText_;
};

} // namespace tumoli::download
