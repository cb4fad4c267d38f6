#include "download/tasks/resolve_url.h"

#include "download/engine/tls_channel.h"
#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/waitable_event.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tumoli::download {

namespace {

class Deadline {
public:
    explicit Deadline(int ms) : end_(platform::TickCount64() + static_cast<uint64_t>(ms)) {}
    int Left() const {
        const uint64_t now = platform::TickCount64();
        return now >= end_ ? 0 : static_cast<int>(end_ - now);
    }

private:
    uint64_t end_;
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool WaitFor(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = deadline.Left();
        if (left == 0) return false;
        const int n = ::poll(&p, 1, left);
        if (n > 0) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// A non-blocking socket connected to one of the host's addresses, tried in
// the resolver's order. One that does not answer within `stepMs` gives way
// to the next; the last has what is left of the deadline.
int Connect(const ProbeAddress& a, const Deadline& deadline, int stepMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(a.Host.c_str(), std::to_string(a.Port).c_str(), &hints, &list) != 0)
        return -1;
    int result = -1;
    for (addrinfo* ai = list; ai && result < 0 && deadline.Left() > 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                ai->ai_protocol);
        if (fd < 0) continue;
        const int left = deadline.Left();
        const Deadline step(ai->ai_next && stepMs > 0 ? std::min(stepMs, left) : left);
        bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS && WaitFor(fd, POLLOUT, step)) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (ok)
            result = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(list);
    return result;
}

// The connection the probe talks over: the socket itself, or TLS on it.
class ProbeLink {
public:
    ProbeLink(int fd, std::unique_ptr<TlsChannel> tls) : fd_(fd), tls_(std::move(tls)) {}

    // Waits for what the channel asked for; false once the time is up.
    bool Wait(TlsChannel::Status status, const Deadline& deadline) const {
        return WaitFor(fd_, status == TlsChannel::Status::WantWrite ? POLLOUT : POLLIN, deadline);
    }

    // The handshake, with the server's certificate checked; false on any
    // failure or when the time is up.
    bool Handshake(const Deadline& deadline) {
        if (!tls_) return true;
        for (;;) {
            const auto status = tls_->Handshake();
            if (status == TlsChannel::Status::Done) return true;
            if (status != TlsChannel::Status::WantRead && status != TlsChannel::Status::WantWrite)
                return false;
            if (!Wait(status, deadline)) return false;
        }
    }

    bool SendAll(std::string_view bytes, const Deadline& deadline) {
        while (!bytes.empty()) {
            if (tls_) {
                const auto io = tls_->Write(bytes.data(), bytes.size());
                if (io.bytes > 0) {
                    bytes.remove_prefix(io.bytes);
                    continue;
                }
                if (io.status != TlsChannel::Status::WantRead &&
                    io.status != TlsChannel::Status::WantWrite)
                    return false;
                if (!Wait(io.status, deadline)) return false;
                continue;
            }
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!WaitFor(fd_, POLLOUT, deadline)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // Some bytes, 0 at the end or on a failure, -1 when the time is up.
    ssize_t Receive(char* buf, size_t length, const Deadline& deadline) {
        for (;;) {
            if (tls_) {
                const auto io = tls_->Read(buf, length);
                if (io.bytes > 0) return static_cast<ssize_t>(io.bytes);
                if (io.status != TlsChannel::Status::WantRead &&
                    io.status != TlsChannel::Status::WantWrite)
                    return 0;
                if (!Wait(io.status, deadline)) return -1;
                continue;
            }
            if (!WaitFor(fd_, POLLIN, deadline)) return -1;
            const ssize_t n = ::recv(fd_, buf, length, 0);
            if (n >= 0) return n;
            if (errno != EAGAIN && errno != EINTR) return 0;
        }
    }

private:
    int fd_;
    std::unique_ptr<TlsChannel> tls_;
};

struct ProbeRun {
    platform::WaitableEvent done{true};
    std::atomic<bool> finished{false};
    std::string result;
};

} // namespace

std::optional<std::string> ExchangeHead(const ProbeAddress& address, const ProbeOptions& options) {
    const Deadline connect(options.ConnectTimeoutMs);
    Fd socket{Connect(address, connect, options.NextAddressTimeOutMs)};
    if (socket.fd < 0) return std::nullopt;
    std::unique_ptr<TlsChannel> tls;
    if (address.Tls) {
        // The same checks as a download's: a server that cannot prove it is
        // the host asked for resolves to nothing.
        std::string error;
        tls = TlsChannel::Open(socket.fd, address.Host, TlsChannel::Transport::Descriptor, error);
        if (!tls) return std::nullopt;
    }
    ProbeLink link(socket.fd, std::move(tls));
    if (!link.Handshake(connect)) return std::nullopt;
    const Deadline reply(options.ReplyTimeoutMs);
    if (!link.SendAll(BuildHeadRequest(address), reply)) return std::nullopt;
    std::string bytes;
    char buf[kProbeReplyLimit];
    while (bytes.size() < kProbeReplyLimit && !ProbeHeadEnd(bytes)) {
        const ssize_t n = link.Receive(buf, kProbeReplyLimit - bytes.size(), reply);
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

void ProbeCancel::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (waiting_) waiting_->Set();
}

bool ProbeCancel::Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ProbeCancel::Watch(std::shared_ptr<platform::WaitableEvent> waiting) {
    std::lock_guard lock(mutex_);
    waiting_ = std::move(waiting);
    if (cancelled_ && waiting_) waiting_->Set();
}

std::string ResolveUrl(std::string_view address, const ProbeOptions& options, ProbeCancel* cancel) {
    const auto parsed = ParseProbeAddress(address);
    if (!parsed || (cancel && cancel->Cancelled())) return {};
    auto run = std::make_shared<ProbeRun>();
    // The helper may outlive this call: it takes the limits, not the wait.
    ProbeOptions limits = options;
    limits.Wait = nullptr;
    std::thread helper([run, a = *parsed, limits] {
        if (const auto reply = ExchangeHead(a, limits)) run->result = ProbeTarget(*reply, a);
        run->finished = true;
        run->done.Set();
    });
    // Name lookup cannot be interrupted; past both limits and a margin the
    // helper is left to finish on its own and the answer is "".
    const int limit = options.ConnectTimeoutMs + options.ReplyTimeoutMs + 2000;
    // Called off, the wait ends with the same event a finished probe sets.
    if (cancel) cancel->Watch(std::shared_ptr<platform::WaitableEvent>(run, &run->done));
    if (options.Wait)
        options.Wait(run->done, limit);
    else
        platform::MessageLoop::Current().WaitPumping(run->done, limit);
    if (cancel) cancel->Watch(nullptr);
    if (!run->finished || (cancel && cancel->Cancelled())) {
        helper.detach();
        return {};
    }
    helper.join();
    return run->result;
}

} // namespace tumoli::download
