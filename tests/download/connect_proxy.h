#pragma once
// A small HTTP proxy for the tests that answers CONNECT: it records the
// request, opens the tunnel to the port asked for on 127.0.0.1, answers with
// `established` and relays bytes both ways until either side ends.

#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::test {

inline ScriptedServer::Script
ConnectProxy(ScriptedServer** self,
             std::string established = "HTTP/1.1 200 Connection established\r\n\r\n") {
    return [self, established](ScriptedConnection& c, int) {
        const std::string head = c.ReadHead();
        (*self)->RecordHead(head);
        const auto colon = head.find(':');
        const auto space = head.find(' ', colon);
        if (head.rfind("CONNECT ", 0) != 0 || colon == std::string::npos ||
            space == std::string::npos) {
            c.Send("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const int port = std::stoi(head.substr(colon + 1, space - colon - 1));
        const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(up, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(up);
            c.Send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        c.Send(established);
        // Relays until one side ends or nothing moves for 10 s.
        pollfd p[2] = {{c.Fd(), POLLIN, 0}, {up, POLLIN, 0}};
        char buf[65536];
        bool open = true;
        while (open && ::poll(p, 2, 10000) > 0) {
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t m = ::send(p[1 - i].fd, buf + sent, static_cast<size_t>(n - sent),
                                             MSG_NOSIGNAL);
                    if (m <= 0) {
                        open = false;
                        break;
                    }
                    sent += m;
                }
            }
        }
        ::close(up);
    };
}

} // namespace tumoli::test
