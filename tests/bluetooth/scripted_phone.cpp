/*
 * Runs a fake phone on a socketpair: OpenLink hands one end to the client as a socket ClientLink
 * and starts a thread running Run on the other. Run reads one request at a time, a whole OBEX
 * packet sized by its length field or, in AT mode, a line up to "\r", records it under the mutex
 * for Requests and Opcodes, and writes the script's answer. The eventfd stopFd_ is polled beside
 * the socket, so the destructor can wake a blocked read or a StopReading wait before joining. The
 * free functions build the OBEX response bytes scripts send.
 */
#include "scripted_phone.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::test {

// Three bytes: the code and a length of 3, a packet with no headers.
Bytes Response(uint8_t code) {
    return {code, 0x00, 0x03};
}

// Length 7: code, two length bytes, OBEX version 0x10, flags 0, then the maximum packet size
// big-endian, e.g. 1024 as 0x04 0x00.
Bytes ConnectResponse(uint16_t maxPacket, uint8_t code) {
    return {code,
            0x00,
            0x07,
            0x10,
            0x00,
            static_cast<uint8_t>(maxPacket >> 8),
            static_cast<uint8_t>(maxPacket)};
}

// The Description header (0x05) carries the text as big-endian UTF-16 plus a two-byte zero; its
// length counts its three-byte prefix, so a two-unit text gives header 3 + 2 * 3 = 9 and a packet
// length of 12.
Bytes ResponseWithDescription(uint8_t code, const std::u16string& text) {
    const size_t header = 3 + 2 * (text.size() + 1);
    const size_t length = 3 + header;
    Bytes b = {code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
               0x05, static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
    for (const char16_t u : text) {
        b.push_back(static_cast<uint8_t>(u >> 8));
        b.push_back(static_cast<uint8_t>(u));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

PhoneAction Say(Bytes bytes) {
    PhoneAction a;
    a.Pieces.push_back(std::move(bytes));
    return a;
}

ScriptedPhone::Script AcceptAll(uint16_t maxPacket) {
    // Dispatches on the opcode byte: 0x80 CONNECT and 0x02, a PUT without the final bit; anything
    // else, such as a final PUT 0x82, gets Success 0xA0.
    return [maxPacket](const Bytes& r, int) {
        if (r[0] == 0x80) return Say(ConnectResponse(maxPacket));
        if (r[0] == 0x02) return Say(Response(0x90));
        return Say(Response(0xA0));
    };
}

ScriptedPhone::~ScriptedPhone() {
    // Writing 1 makes the eventfd readable, which ends Run's polls; this must come before join, or
    // a thread waiting for a request would never return. The descriptor is closed only once the
    // thread is done with it.
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (stopFd_ >= 0) ::close(stopFd_);
}

std::unique_ptr<bluetooth::ClientLink> ScriptedPhone::OpenLink(bluetooth::TBFCustomClient&) {
    // One link per phone: a test that opens twice makes two phones.
    if (thread_.joinable()) throw bluetooth::BFError("scripted phone already linked");
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw bluetooth::BFError("socketpair failed");
    // Both ends get the smaller buffers, so a large packet takes several sends and reads.
    if (SocketBuffer > 0) {
        for (int fd : fds) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SocketBuffer, sizeof SocketBuffer);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &SocketBuffer, sizeof SocketBuffer);
        }
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // fds[1] belongs to the thread, which closes it in Run; fds[0] goes to the returned link.
    thread_ = std::thread([this, fd = fds[1]] { Run(fd); });
    return std::make_unique<bluetooth::ClientLink>(fds[0], bluetooth::ClientLink::Kind::Socket,
                                                   "pair");
}

std::vector<Bytes> ScriptedPhone::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<uint8_t> ScriptedPhone::Opcodes() const {
    std::vector<uint8_t> out;
    for (const Bytes& r : Requests())
        if (!r.empty()) out.push_back(r[0]);
    return out;
}

bool ScriptedPhone::ReadExactly(int fd, uint8_t* into, size_t count) {
    while (count > 0) {
        // Each wait also watches stopFd_; a stop signal, end of file or read error returns false.
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno == EINTR) continue;
        if (p[1].revents) return false;
        const ssize_t n = ::read(fd, into, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void ScriptedPhone::Run(int fd) {
    bool at = atMode_;
    for (int index = 0;; ++index) {
        Bytes request;
        if (at) {
            uint8_t c = 0;
            // AT lines are read byte by byte up to the '\r', which is dropped; if reading fails
            // first, the partial line is discarded and the loop ends.
            while (ReadExactly(fd, &c, 1) && c != '\r')
                request.push_back(c);
            if (c != '\r') break;
        } else {
            request.resize(3);
            if (!ReadExactly(fd, request.data(), 3)) break;
            // The big-endian length covers the whole packet, so only length - 3 more bytes are
            // read; a length of 3 or less leaves the three header bytes as the request.
            const size_t length = request[1] << 8 | request[2];
            if (length > 3) {
                request.resize(length);
                if (!ReadExactly(fd, request.data() + 3, length - 3)) break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The request is recorded before the script runs, so Requests already includes the one
        // being answered.
        const PhoneAction action = script_(request, index);
        for (size_t i = 0; i < action.Pieces.size(); ++i) {
            if (i > 0 && action.PauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(action.PauseMs));
            const Bytes& piece = action.Pieces[i];
            size_t sent = 0;
            while (sent < piece.size()) {
                const ssize_t n =
                    ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
                // A failed send abandons the rest of this piece; the next piece is still tried.
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        }
        // StartObex switches later reads to OBEX packets; Close ends the loop at once; StopReading
        // waits for the destructor's signal, keeping the link open but unread.
        if (action.StartObex) at = false;
        if (action.Close) break;
        if (action.StopReading) {
            pollfd p{stopFd_, POLLIN, 0};
            ::poll(&p, 1, -1);
            break;
        }
    }
    ::close(fd);
    // Set only after the socket is closed, for LinkClosed.
    closed_ = true;
}

} // namespace tumoli::test
