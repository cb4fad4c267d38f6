#pragma once
// A TLS server on 127.0.0.1 whose every connection follows a script, as the
// scripted server's do, over a TLS session with one of the test's
// certificates: for the secure cases nginx cannot play (a server that cuts,
// stalls or floods on cue).

#include "support/peers.h"
#include "support/scripted_server.h"

#include <functional>
#include <memory>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

namespace tumoli::test {

class TlsConnection {
public:
    TlsConnection(SSL* ssl, ScriptedConnection& plain) : ssl_(ssl), plain_(plain) {}
    // Up to and including the blank line; "" when the peer went away first.
    std::string ReadHead() {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (SSL_read(ssl_, &c, 1) != 1) return "";
            head += c;
        }
        return head;
    }
    // False when the peer went away first.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t n = 0;
            if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &n) != 1) return false;
            bytes.remove_prefix(n);
        }
        return true;
    }
    // Sends close_notify: the stream ends cleanly, the connection stays.
    void Shutdown() { (void)SSL_shutdown(ssl_); }
    bool WaitForPeerClose(int timeoutMs = 5000) { return plain_.WaitForPeerClose(timeoutMs); }

private:
    SSL* ssl_;
    ScriptedConnection& plain_;
};

class ScriptedTlsServer {
public:
    using Script = std::function<void(TlsConnection&, int index)>;
    // `kind` names the certificate the server shows (TestCertificates).
    ScriptedTlsServer(const TestCertificates& certs, const std::string& kind, Script script)
        : ctx_(NewContext(certs, kind)),
          server_([ctx = ctx_.get(), script = std::move(script)](ScriptedConnection& c, int i) {
              // A client that never speaks must not hold the server's thread.
              const timeval limit{10, 0};
              ::setsockopt(c.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
              ::setsockopt(c.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
              std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx), SSL_free);
              SSL_set_fd(ssl.get(), c.Fd());
              if (SSL_accept(ssl.get()) != 1) return;
              TlsConnection tls(ssl.get(), c);
              script(tls, i);
          }) {}
    uint16_t Port() const { return server_.Port(); }
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(Port()) + path;
    }

private:
    using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
    static Context NewContext(const TestCertificates& certs, const std::string& kind) {
        Context ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        SSL_CTX_use_certificate_chain_file(ctx.get(), certs.Cert(kind).c_str());
        SSL_CTX_use_PrivateKey_file(ctx.get(), certs.Key(kind).c_str(), SSL_FILETYPE_PEM);
        return ctx;
    }
    Context ctx_;
    ScriptedServer server_; // last: its thread uses the context
};

} // namespace tumoli::test
