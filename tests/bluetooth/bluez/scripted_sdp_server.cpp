/*
 * Runs a scripted SDP peer on its own thread over a sequenced-packet socketpair, so each recv
 * takes one whole request. The constructor makes the pair and starts Serve with the script. Serve
 * keeps each request under the mutex, which Requests reads from the test's thread, and then
 * answers, stays silent, waits or hangs up as the step says. The destructor shuts the ends down to
 * wake Serve, joins it and then closes. SdpAnswer and SdpLists build the answer bytes a script
 * carries.
 */
#include "scripted_sdp_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::test {

const Bytes kObjectPushRecord = {0x35, 0x34, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x05, 0x09,
                                 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05, 0x09, 0x00, 0x04, 0x35,
                                 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03,
                                 0x08, 0x09, 0x35, 0x03, 0x19, 0x00, 0x08, 0x09, 0x01, 0x00, 0x25,
                                 0x04, 'O',  'P',  'U',  'S',  0x09, 0x01, 0x01, 0x25, 0x00};
const Bytes kSerialPortRecord = {0x35, 0x0A, 0x09, 0x00, 0x01, 0x35,
                                 0x03, 0x19, 0x11, 0x01, 0x09, 0x00};

// If socketpair fails, both ends stay -1 and no thread starts, so ClientFd gives -1 and the
// destructor does nothing.
ScriptedSdpServer::ScriptedSdpServer(std::vector<SdpStep> steps) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return;
    client_ = fds[0];
    server_ = fds[1];
    thread_ = std::thread([this, steps = std::move(steps)] { Serve(steps); });
}

ScriptedSdpServer::~ScriptedSdpServer() {
    // Ends the server's wait for the next request.
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    // Shutting down before the join wakes a Serve blocked in recv or poll; closing only after the
    // join means the thread never uses a closed descriptor. SHUT_RD on the server's end also works
    // after TakeClientFd, when client_ is -1.
    if (server_ >= 0) ::shutdown(server_, SHUT_RD);
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    if (server_ >= 0) ::close(server_);
}

// From here on the destructor neither shuts down nor closes the client's end.
int ScriptedSdpServer::TakeClientFd() {
    const int fd = client_;
    client_ = -1;
    return fd;
}

std::vector<Bytes> ScriptedSdpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedSdpServer::Serve(const std::vector<SdpStep>& steps) {
    for (const auto& step : steps) {
        Bytes request(1024);
        // A packet longer than 1024 bytes is cut to 1024. A result of 0 or less means the client's
        // end is gone, and that ends the thread.
        const ssize_t n = ::recv(server_, request.data(), request.size(), 0);
        if (n <= 0) return;
        request.resize(static_cast<size_t>(n));
        {
            std::lock_guard lock(mutex_);
            // The request is kept before the step acts, so Hang and Silence steps count too.
            requests_.push_back(request);
        }
        if (step.What == SdpStep::Hang) {
            ::shutdown(server_, SHUT_RDWR);
            return;
        }
        // Nothing is sent, and the next step waits for a new request.
        if (step.What == SdpStep::Silence) continue;
        // A slow peer: the answer waits, unless the client hangs up first.
        if (step.DelayMs > 0) {
            pollfd p{server_, POLLRDHUP, 0};
            // Only a hang-up or an error wakes poll early; a new request does not.
            if (::poll(&p, 1, step.DelayMs) > 0) return;
        }
        Bytes answer = step.Pdu;
        // The transaction ID goes in bytes 1–2. A request with ID 0x0003 gets 0x00 0x03 there,
        // over SdpAnswer's zeros. A PDU of fewer than 3 bytes is sent as it is.
        if (answer.size() >= 3 && request.size() >= 3) {
            answer[1] = request[1];
            answer[2] = request[2];
        }
        // MSG_NOSIGNAL turns a closed client into an error return instead of SIGPIPE.
        if (::send(server_, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
    // Waits for the client to end.
    char byte;
    // Once the script ends, requests are read and thrown away, not kept, until the client closes
    // or the destructor shuts the read side.
    while (::recv(server_, &byte, 1, 0) > 0) {
    }
}

Bytes SdpAnswer(const Bytes& attributes, const Bytes& continuation) {
    // With 4 attribute bytes and no continuation this gives 2+4+1+0 = 7, sent big-endian as 0x00
    // 0x07.
    const size_t parameters = 2 + attributes.size() + 1 + continuation.size();
    Bytes b = {0x07,
               0x00,
               0x00,
               static_cast<uint8_t>(parameters >> 8),
               static_cast<uint8_t>(parameters),
               static_cast<uint8_t>(attributes.size() >> 8),
               static_cast<uint8_t>(attributes.size())};
    b.insert(b.end(), attributes.begin(), attributes.end());
    b.push_back(static_cast<uint8_t>(continuation.size()));
    b.insert(b.end(), continuation.begin(), continuation.end());
    return b;
}

Bytes SdpLists(std::initializer_list<Bytes> records) {
    size_t length = 0;
    for (const auto& r : records)
        length += r.size();
    // The outer length is one byte, so only the low byte of the total is kept. Records of 10 and
    // 12 bytes give 0x35 22 followed by both.
    Bytes out{0x35, static_cast<uint8_t>(length)};
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

} // namespace tumoli::test
