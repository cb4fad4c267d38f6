#pragma once
// Real servers for the tests, each started with a configuration of ours on a
// free loopback port and stopped with the object.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tumoli::test {

class PeerProcess {
public:
    ~PeerProcess();
    bool Running() const { return pid_ > 0; }
    uint16_t Port() const { return port_; }

protected:
    // Starts the program and waits until the port accepts connections.
    bool Start(const std::vector<std::string>& argv, uint16_t port, bool ipv6 = false);
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// nginx serving `root` (files under /files/, the same files chunked under
// /chunked/, a redirect at /redirect).
class NginxPeer : public PeerProcess {
public:
    explicit NginxPeer(const std::string& root);
    std::string Url(const std::string& path) const;

private:
    std::string prefix_;
};

// vsftpd with anonymous read access to `root`, passive and active mode;
// on [::1] when `ipv6` is set.
class VsftpdPeer : public PeerProcess {
public:
    explicit VsftpdPeer(const std::string& root, bool ipv6 = false);
    std::string Url(const std::string& path) const;

private:
    bool ipv6_ = false;
};

// A certificate authority of the test's own and the server certificates it
// signed, made with the openssl command line in `dir`: "good" names
// localhost, 127.0.0.1 and ::1; "other" names other.example only; "expired"
// names the good names but ran out in 2020; "untrusted" names them too but
// signs itself.
struct TestCertificates {
    explicit TestCertificates(const std::string& dir);
    bool Made = false;
    std::string Ca; // the authority's certificate, for SSL_CERT_FILE
    std::string Cert(const std::string& kind) const { return dir_ + kind + ".pem"; }
    std::string Key(const std::string& kind) const { return dir_ + kind + ".key"; }

private:
    std::string dir_;
};

// nginx with TLS serving `root` as NginxPeer does: one port per certificate
// kind, the good one on 127.0.0.1 and [::1], and a plain port beside them.
// /to-http and /to-https redirect to /files/a.bin on the other side.
class TlsNginxPeer : public PeerProcess {
public:
    TlsNginxPeer(const std::string& root, const TestCertificates& certs);
    uint16_t PortOf(const std::string& kind) const;
    // "https://127.0.0.1:port/path" for a kind, "http://..." for "plain".
    std::string Url(const std::string& kind, const std::string& path) const;

private:
    std::string prefix_;
    std::vector<std::pair<std::string, uint16_t>> ports_;
};

// Where a peer program lives, empty when it is not installed.
std::string FindProgram(const std::string& name);

} // namespace tumoli::test
