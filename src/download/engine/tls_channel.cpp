#include "download/engine/tls_channel.h"

#include "platform/async_socket.h"
#include "platform/socket_errors.h"

#include <cstdlib>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace tumoli::download {

namespace {

// ---- the shared context: made once, again only when the trust store's
// place changes (tests point SSL_CERT_FILE at their own authority).

struct ContextCache {
    std::mutex mutex;
    SSL_CTX* ctx = nullptr;
    std::string certFile, certDir;
};

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string LibraryError() {
    const unsigned long e = ERR_peek_last_error();
    if (e == 0) return {};
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    // "error:0A000086:SSL routines::certificate verify failed" → the words.
    std::string text = buf;
    const auto colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

// A new reference to the context for the trust store as the environment
// names it now; nullptr when none can be made.
SSL_CTX* SharedContext(std::string& error) {
    static ContextCache cache;
    std::lock_guard lock(cache.mutex);
    const std::string file = Env("SSL_CERT_FILE"), dir = Env("SSL_CERT_DIR");
    if (!cache.ctx || file != cache.certFile || dir != cache.certDir) {
        ERR_clear_error();
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) {
            error = LibraryError();
            return nullptr;
        }
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            // No store at all: every server is then untrusted, which the
            // handshake reports with its reason.
            ERR_clear_error();
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // Partial writes let the outgoing buffer keep what is not taken yet.
        // Reading ahead fills the buffer with each receive rather than taking
        // each record's header alone first. The buffer stays the library's
        // own, one record long: before each record the library moves all it
        // holds past the last one to the buffer's front, so a larger buffer
        // copies much of the stream a second time.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_read_ahead(ctx, 1);
        if (cache.ctx) SSL_CTX_free(cache.ctx);
        cache.ctx = ctx;
        cache.certFile = file;
        cache.certDir = dir;
    }
    SSL_CTX_up_ref(cache.ctx);
    return cache.ctx;
}

// ---- a BIO over the platform's socket calls, so that every receive re-arms
// the loop's read notification and a send that would block arms the write
// notification, exactly as for a plain connection.

int SocketOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

int BioRead(BIO* bio, char* buffer, int length) {
    BIO_clear_retry_flags(bio);
    const int n = platform::SockRecv(SocketOf(bio), buffer, length);
    if (n >= 0) return n;
    if (platform::SockLastError() == platform::WSAEWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
}

int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const int n = platform::SockSend(SocketOf(bio), data, length);
    if (n >= 0) return n;
    if (platform::SockLastError() == platform::WSAEWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
}

long BioCtrl(BIO*, int cmd, long, void*) {
    // Flushing is all the library asks of a socket BIO; the rest is unused.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketMethod() {
    static const BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tumoli socket");
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_ctrl(m, BioCtrl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    return method;
}

TlsFailure FailureOfVerify(long result) {
    switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TlsFailure::WrongHost;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TlsFailure::Expired;
    default:
        return TlsFailure::Untrusted;
    }
}

// Names the host to the server and has its certificate checked against it.
// An address is checked as an address and is not sent as a name. False when
// any step failed: a check not in place would take any trusted certificate
// (an empty name clears it).
bool ExpectHost(SSL* ssl, const std::string& host) {
    if (host.empty()) return false;
    if (platform::ParseNetAddress(host))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
           SSL_set1_host(ssl, host.c_str()) == 1;
}

} // namespace

struct TlsChannel::Handle {
    SSL* ssl = nullptr;
    ~Handle() {
        if (ssl) SSL_free(ssl);
    }
};

std::unique_ptr<TlsChannel> TlsChannel::Open(int socket, const std::string& host,
                                             Transport transport, std::string& error) {
    SSL_CTX* ctx = SharedContext(error);
    if (!ctx) return nullptr;
    std::unique_ptr<TlsChannel> c(new TlsChannel);
    c->h_ = std::make_unique<Handle>();
    c->h_->ssl = SSL_new(ctx);
    SSL_CTX_free(ctx); // the SSL holds its own reference
    SSL* ssl = c->h_->ssl;
    if (!ssl) {
        error = LibraryError();
        return nullptr;
    }
    if (transport == Transport::Descriptor) {
        SSL_set_fd(ssl, socket);
    } else {
        BIO* bio = BIO_new(SocketMethod());
        if (!bio) {
            error = LibraryError();
            return nullptr;
        }
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
        SSL_set_bio(ssl, bio, bio);
    }
    ERR_clear_error();
    if (!ExpectHost(ssl, host)) {
        error = LibraryError();
        if (error.empty()) error = "no host to check the certificate against";
        return nullptr;
    }
    SSL_set_connect_state(ssl);
    return c;
}

TlsChannel::~TlsChannel() = default;

TlsChannel::Status TlsChannel::FailWith(int sslError, bool handshake) {
    const long verify = SSL_get_verify_result(h_->ssl);
    if (handshake && verify != X509_V_OK) {
        failure_ = FailureOfVerify(verify);
        failureText_ = X509_verify_cert_error_string(verify);
    } else {
        failure_ = TlsFailure::Failed;
        failureText_ = LibraryError();
        if (failureText_.empty())
            failureText_ = sslError == SSL_ERROR_SYSCALL ? std::string(kTlsClosedText)
                                                         : "error " + std::to_string(sslError);
    }
    return Status::Failed;
}

TlsChannel::Status TlsChannel::Handshake() {
    ERR_clear_error();
    const int rc = SSL_do_handshake(h_->ssl);
    if (rc == 1) return Status::Done;
    const int err = SSL_get_error(h_->ssl, rc);
    if (err == SSL_ERROR_WANT_READ) return Status::WantRead;
    if (err == SSL_ERROR_WANT_WRITE) return Status::WantWrite;
    return FailWith(err, true);
}

TlsChannel::Io TlsChannel::Read(char* buffer, size_t length) {
    Io io;
    while (io.bytes < length) {
        ERR_clear_error();
        size_t n = 0;
        if (SSL_read_ex(h_->ssl, buffer + io.bytes, length - io.bytes, &n) == 1) {
            io.bytes += n;
            continue;
        }
        const int err = SSL_get_error(h_->ssl, 0);
        Status status;
        if (err == SSL_ERROR_WANT_READ) {
            status = Status::WantRead;
        } else if (err == SSL_ERROR_WANT_WRITE) {
            status = Status::WantWrite;
        } else if (err == SSL_ERROR_ZERO_RETURN) {
            closeNotify_ = true;
            status = Status::Closed;
        } else if ((err == SSL_ERROR_SSL &&
                    ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
                   (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)) {
            // Cut off without close_notify: the caller decides from what it
            // expected whether anything is missing.
            status = Status::Closed;
        } else {
            status = FailWith(err, false);
        }
        // Bytes read before the stop are handed over first; the stop shows
        // again on the next call.
        if (io.bytes == 0) io.status = status;
        return io;
    }
    return io;
}

TlsChannel::Io TlsChannel::Write(const char* data, size_t length) {
    Io io;
    if (length == 0) return io;
    ERR_clear_error();
    size_t n = 0;
    if (SSL_write_ex(h_->ssl, data, length, &n) == 1) {
        io.bytes = n;
        return io;
    }
    const int err = SSL_get_error(h_->ssl, 0);
    if (err == SSL_ERROR_WANT_WRITE)
        io.status = Status::WantWrite;
    else if (err == SSL_ERROR_WANT_READ)
        io.status = Status::WantRead;
    else
        io.status = FailWith(err, false);
    return io;
}

bool TlsChannel::HasPending() const {
    return SSL_has_pending(h_->ssl) == 1;
}

std::string TlsChannel::Description() const {
    const SSL_CIPHER* cipher = SSL_get_current_cipher(h_->ssl);
    return std::string(SSL_get_version(h_->ssl)) + " " +
           (cipher ? SSL_CIPHER_get_name(cipher) : "");
}

} // namespace tumoli::download
