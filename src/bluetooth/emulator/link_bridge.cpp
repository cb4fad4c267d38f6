#include "bluetooth/emulator/link_bridge.h"

#include "bluetooth/emulator/link_connect.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace tumoli::emulator {
namespace {

// Bytes held per direction: the bridge stops reading a side while the
// other side has not taken this much.
constexpr size_t kQueueSize = 64 * 1024;
// How often a pseudo-terminal is looked at while the bridge waits for the
// program to read the last bytes: the kernel tells nobody when a terminal's
// input has been read, so this one wait looks instead of sleeping on it.
constexpr int kDrainLookMs = 5;
// The terminal must look empty this long before it hangs up. A reader that
// has just emptied the line discipline has not yet asked the kernel for
// the bytes still held back for lack of room (a moment inside its read):
// one look can fall into that moment, a run of looks does not.
constexpr int kDrainQuietMs = 100;
// A program that does not read its port for this long has left it.
constexpr int kDrainLimitMs = 30000;
// Stopping: how long the PC's last bytes may take to reach the phone, and
// how long the phone may take to answer the end with its own.
constexpr int kFlushLimitMs = 2000;
constexpr int kGoodbyeLimitMs = 1000;

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(0, left));
}

class ByteQueue {
public:
    size_t Size() const { return tail_ - head_; }
    bool Empty() const { return head_ == tail_; }
    size_t Room() const { return kQueueSize - Size(); }
    void Clear() { head_ = tail_ = 0; }

    // One read of up to limit bytes: read()'s result, errno kept.
    ssize_t ReadFrom(int fd, size_t limit) {
        if (tail_ == kQueueSize) {
            std::memmove(bytes_.get(), bytes_.get() + head_, Size());
            tail_ -= head_;
            head_ = 0;
        }
        const size_t n = std::min(limit, kQueueSize - tail_);
        ssize_t r;
        do {
            r = ::read(fd, bytes_.get() + tail_, n);
        } while (r < 0 && errno == EINTR);
        if (r > 0) tail_ += static_cast<size_t>(r);
        return r;
    }

    // One write of what is held: the count written, or -1 with errno.
    ssize_t WriteTo(int fd, bool socket) {
        ssize_t r;
        do {
            r = socket ? ::send(fd, bytes_.get() + head_, Size(), MSG_NOSIGNAL)
                       : ::write(fd, bytes_.get() + head_, Size());
        } while (r < 0 && errno == EINTR);
        if (r > 0) head_ += static_cast<size_t>(r);
        if (head_ == tail_) head_ = tail_ = 0;
        return r;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_{new uint8_t[kQueueSize]};
    size_t head_ = 0, tail_ = 0;
};

bool WouldBlock(ssize_t r) {
    return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool Readable(short revents) {
    return revents & (POLLIN | POLLHUP | POLLERR);
}

void Signal(int eventFd) {
    const uint64_t one = 1;
    if (::write(eventFd, &one, sizeof one) < 0) {
        // Already signalled to the limit: the thread wakes all the same.
    }
}

void Consume(int eventFd) {
    uint64_t count;
    if (::read(eventFd, &count, sizeof count) < 0) {
        // Nothing there: a spurious wake.
    }
}

// Asked to stop while the link is up: pass on what the PC wrote, end the
// connection in order and give the phone a moment to end it too, so that
// its socket closes without a reset (a reset may discard bytes the phone
// has not read yet). toRemote holds what was read from the PC and not yet
// passed on; due is how many more bytes may be read from the PC for it.
void FlushAndEnd(int local, int remote, ByteQueue& toRemote, uint64_t due) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kFlushLimitMs);
    bool localEmpty = false;
    while (MsUntil(deadline) > 0) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(toRemote.Room(), due));
        if (!localEmpty && take > 0) {
            const ssize_t r = toRemote.ReadFrom(local, take);
            if (r <= 0) localEmpty = true;
            if (r > 0) due -= static_cast<uint64_t>(r);
        } else if (take == 0 && toRemote.Empty()) {
            break;
        }
        if (toRemote.Empty()) {
            if (localEmpty) break;
            continue;
        }
        pollfd p{remote, POLLOUT, 0};
        if (::poll(&p, 1, MsUntil(deadline)) <= 0) break;
        const ssize_t r = toRemote.WriteTo(remote, true);
        if (r < 0 && !WouldBlock(r)) break;
    }
    ::shutdown(remote, SHUT_WR);
    const auto goodbye = Clock::now() + std::chrono::milliseconds(kGoodbyeLimitMs);
    for (char sink[4096];;) {
        pollfd p{remote, POLLIN, 0};
        if (::poll(&p, 1, MsUntil(goodbye)) <= 0) break;
        const ssize_t r = ::read(remote, sink, sizeof sink);
        if (r == 0 || (r < 0 && !WouldBlock(r) && errno != EINTR)) break;
    }
}

} // namespace

LinkBridge::LinkBridge(std::unique_ptr<PseudoTerminal> port, int local, int remote,
                       const LinkFault& fault)
    : port_(std::move(port)), local_(local), remote_(remote),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), fault_(fault) {}

std::unique_ptr<LinkBridge> LinkBridge::Start(std::unique_ptr<PseudoTerminal> port, int remote,
                                              const LinkFault& fault) {
    const int master = port ? port->Master() : -1;
    return Launch(
        std::unique_ptr<LinkBridge>(new LinkBridge(std::move(port), master, remote, fault)));
}

std::unique_ptr<LinkBridge> LinkBridge::Start(int localSocket, int remote, const LinkFault& fault) {
    return Launch(std::unique_ptr<LinkBridge>(new LinkBridge(nullptr, localSocket, remote, fault)));
}

std::unique_ptr<LinkBridge> LinkBridge::Launch(std::unique_ptr<LinkBridge> bridge) {
    if (bridge->wake_ < 0 || bridge->local_ < 0 || bridge->remote_ < 0 ||
        !SetNonBlocking(bridge->local_) || !SetNonBlocking(bridge->remote_)) {
        bridge->CloseAll();
        return nullptr;
    }
    try {
        bridge->thread_ = std::thread([b = bridge.get()] { b->Run(); });
    } catch (const std::system_error&) {
        bridge->CloseAll();
        return nullptr;
    }
    return bridge;
}

LinkBridge::~LinkBridge() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
}

void LinkBridge::Stop() {
    stop_ = true;
    if (wake_ >= 0) Signal(wake_);
    if (thread_.joinable()) thread_.join();
    CloseAll();
}

void LinkBridge::CloseAll() {
    up_ = false;
    if (port_)
        port_->HangUp();
    else if (local_ >= 0)
        ::close(local_);
    local_ = -1;
    if (remote_ >= 0) ::close(remote_);
    remote_ = -1;
}

// The link breaks off: the phone sees a reset, the PC a hung-up port or a
// closed socket. Nothing in flight is delivered.
void LinkBridge::BreakOff() {
    const linger abort{1, 0};
    ::setsockopt(remote_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    CloseAll();
}

void LinkBridge::Run() {
    const bool socketLocal = !port_;
    const bool counted =
        fault_.What == LinkFault::Kind::Stall || fault_.What == LinkFault::Kind::Drop;
    ByteQueue toRemote, toLocal;
    uint64_t forwarded = 0; // bytes the phone has received
    bool stalled = false;
    bool localDone = false;  // the PC closed its socket
    bool remoteDone = false; // the phone ended the connection or it failed
    Clock::time_point drainStart{}, quietSince{};

    while (!stop_) {
        if (counted && !stalled && toRemote.Empty() && forwarded >= fault_.AfterBytes) {
            if (fault_.What == LinkFault::Kind::Drop) return BreakOff();
            stalled = true;
        }
        int timeout = -1;
        if (remoteDone && toLocal.Empty() && !stalled) {
            // Everything the phone sent is with the PC's end now.
            if (socketLocal) {
                // Taking what the PC sent last keeps its end from a reset: it
                // reads the phone's bytes, then the end.
                ::shutdown(local_, SHUT_WR);
                while (toRemote.ReadFrom(local_, kQueueSize) > 0)
                    toRemote.Clear();
                return CloseAll();
            }
            const auto now = Clock::now();
            if (drainStart == Clock::time_point{}) drainStart = now;
            if (port_->HasUnread())
                quietSince = Clock::time_point{};
            else if (quietSince == Clock::time_point{})
                quietSince = now;
            if ((quietSince != Clock::time_point{} &&
                 now - quietSince >= std::chrono::milliseconds(kDrainQuietMs)) ||
                MsUntil(drainStart + std::chrono::milliseconds(kDrainLimitMs)) == 0)
                return CloseAll();
            timeout = kDrainLookMs;
        }
        if (localDone) {
            // The PC closed its socket: the phone gets the rest, then the end.
            const auto deadline = Clock::now() + std::chrono::milliseconds(kFlushLimitMs);
            while (!stalled && !remoteDone && !toRemote.Empty() && MsUntil(deadline) > 0) {
                pollfd p{remote_, POLLOUT, 0};
                if (::poll(&p, 1, MsUntil(deadline)) <= 0) break;
                const ssize_t r = toRemote.WriteTo(remote_, true);
                if (r < 0 && !WouldBlock(r)) break;
            }
            ::shutdown(remote_, SHUT_WR);
            return CloseAll();
        }

        // What may be taken from the PC: the room left, and under a counted
        // fault no more than the phone is still to receive.
        size_t fromLocal = toRemote.Room();
        if (counted) {
            const uint64_t due =
                fault_.AfterBytes - std::min(fault_.AfterBytes, forwarded + toRemote.Size());
            fromLocal = static_cast<size_t>(std::min<uint64_t>(fromLocal, due));
        }
        if (remoteDone) fromLocal = kQueueSize; // read and let go: nobody takes it
        pollfd fds[3] = {{wake_, POLLIN, 0}, {local_, 0, 0}, {remote_, 0, 0}};
        if (!stalled) {
            if (fromLocal > 0) fds[1].events |= POLLIN;
            if (!toLocal.Empty()) fds[1].events |= POLLOUT;
            if (!remoteDone && toLocal.Room() > 0) fds[2].events |= POLLIN;
            if (!remoteDone && !toRemote.Empty()) fds[2].events |= POLLOUT;
        }
        const nfds_t count = stalled ? 1 : 3;
        if (::poll(fds, count, timeout) < 0 && errno != EINTR) return CloseAll();
        if (stalled) continue; // only a stop ends a stall
        if (fds[0].revents & POLLIN) Consume(wake_);

        if (fromLocal > 0 && Readable(fds[1].revents)) {
            const ssize_t r = toRemote.ReadFrom(local_, fromLocal);
            if (r == 0 || (r < 0 && !WouldBlock(r))) localDone = true;
            if (remoteDone) toRemote.Clear();
        }
        if (!remoteDone && Readable(fds[2].revents)) {
            const ssize_t r = toLocal.ReadFrom(remote_, toLocal.Room());
            if (r == 0 || (r < 0 && !WouldBlock(r))) {
                remoteDone = true;
                toRemote.Clear();
            }
        }
        // Bytes just read go out at once, without another poll: a packet
        // crosses the bridge with one wake-up.
        if (!toLocal.Empty()) {
            const ssize_t r = toLocal.WriteTo(local_, socketLocal);
            if (r < 0 && !WouldBlock(r)) {
                localDone = true;
                toLocal.Clear();
            }
        }
        if (!remoteDone && !toRemote.Empty()) {
            const size_t before = toRemote.Size();
            const ssize_t r = toRemote.WriteTo(remote_, true);
            if (r < 0 && !WouldBlock(r)) {
                remoteDone = true;
                toRemote.Clear();
            } else {
                forwarded += before - toRemote.Size();
            }
        }
    }
    if (!stalled)
        FlushAndEnd(local_, remote_, toRemote,
                    counted ? fault_.AfterBytes -
                                  std::min(fault_.AfterBytes, forwarded + toRemote.Size())
                            : UINT64_MAX);
    CloseAll();
}

} // namespace tumoli::emulator
