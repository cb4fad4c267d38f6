#pragma once
// The bare path to an OBEX server on a TCP port: no stack, no channel lookup,
// the link is the connected socket. For tools, tests and benchmarks that push
// to a server on this machine (our test phone, openobex's obex_test).

#include "bluetooth/transfer/link/custom_client.h"

#include <cstdint>
#include <string>

namespace tumoli::bluetooth {

class TcpClientPaths : public ClientPaths {
public:
    TcpClientPaths(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
    // Connects within the client's ConnectTimeOut (error 10060 after it).
    std::unique_ptr<ClientLink> OpenLink(TBFCustomClient& client) override;

private:
    std::string host_;
    uint16_t port_;
};

} // namespace tumoli::bluetooth
