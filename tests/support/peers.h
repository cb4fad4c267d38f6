#pragma once
// Real servers for the tests, each started with a configuration of ours on a
// free loopback port and stopped with the object.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tumoli::test {

class PeerProcess {
public:
    ~PeerProcess();
    bool Running() const { return pid_ > 0; }
    uint16_t Port() const { return port_; }

protected:
    // Starts the program and waits until the port accepts connections.
    bool Start(const std::vector<std::string>& argv, uint16_t port);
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

// vsftpd with anonymous read access to `root`, passive and active mode.
class VsftpdPeer : public PeerProcess {
public:
    explicit VsftpdPeer(const std::string& root);
    std::string Url(const std::string& path) const;
};

// Where a peer program lives, empty when it is not installed.
std::string FindProgram(const std::string& name);

} // namespace tumoli::test
