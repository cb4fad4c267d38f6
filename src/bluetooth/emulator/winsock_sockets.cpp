#include "bluetooth/emulator/winsock_sockets.h"

#include "bluetooth/emulator/link_connect.h"
#include "bluetooth/emulator/socket_backend.h"
#include "bluetooth/emulator/world_core.h"
#include "platform/socket_errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tumoli::emulator::winsock {
namespace {

namespace ws = bluetooth::abi::ws;
using namespace platform; // the WSAE* numbers
using Clock = std::chrono::steady_clock;

uint64_t ConnectOwner(uint64_t handle) {
    return (uint64_t{1} << 40) + handle;
}

int32_t Wsa(int err) {
    return err == 0 ? 0 : SocketErrorFromErrno(err);
}

bool Counted(const LinkFault& f) {
    return f.What == LinkFault::Kind::Stall || f.What == LinkFault::Kind::Drop;
}

// The program's end of a link whose fault a bridge plays; -1 with errno.
int Relayed(int remote, const LinkFault& fault, std::unique_ptr<LinkBridge>& relay) {
    int pair[2];
    if (!backend::StreamPair(pair)) {
        const int e = errno;
        ::close(remote);
        return errno = e, -1;
    }
    relay = LinkBridge::Start(pair[1], remote, fault);
    if (!relay) {
        ::close(pair[0]);
        return errno = ENOBUFS, -1;
    }
    return pair[0];
}

// Milliseconds left until deadline for a wait; -1 without a time-out.
int Remaining(bool bounded, Clock::time_point deadline) {
    if (!bounded) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(0, left));
}

} // namespace

SocketTable::Socket::~Socket() {
    Relay.reset();
    if (Fd >= 0) ::close(Fd);
}

SocketTable::~SocketTable() {
    WorldCore::Get().Cancel(0);
}

SocketTable& SocketTable::Get() {
    static SocketTable table;
    return table;
}

std::shared_ptr<SocketTable::Socket> SocketTable::Find(uint64_t handle) {
    const auto it = sockets_.find(handle);
    return it == sockets_.end() ? nullptr : it->second;
}

int32_t SocketTable::Open(uint64_t& handle) {
    std::lock_guard lock(mutex_);
    handle = next_;
    next_ += 4;
    sockets_.emplace(handle, std::make_shared<Socket>());
    return 0;
}

int32_t SocketTable::Close(uint64_t handle) {
    std::shared_ptr<Socket> s;
    {
        std::lock_guard lock(mutex_);
        s = Find(handle);
        if (!s) return WSAENOTSOCK;
        sockets_.erase(handle);
        if (s->Watched) s->Event->Unwatch(s->Fd);
        s->Watched = false;
        s->Event.reset();
    }
    // A connect still to come finds the socket gone and drops its link.
    WorldCore::Get().Cancel(ConnectOwner(handle));
    // The phone still gets what was sent; a thread waiting on the socket
    // wakes up. The descriptor closes when the last user lets it go.
    if (s->Fd >= 0) backend::EndBoth(s->Fd);
    s->Relay.reset();
    return 0;
}

void SocketTable::CloseAll() {
    std::vector<uint64_t> handles;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, s] : sockets_)
            handles.push_back(handle);
    }
    for (uint64_t h : handles)
        Close(h);
}

int32_t SocketTable::SetOption(uint64_t handle, Option option, int32_t value) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    switch (option) {
    // Buffer sizes are kept and reported, not given to the real socket: a
    // loopback socket with a window of a few hundred bytes would crawl,
    // where the stack's own buffering carries an RFCOMM link at its pace.
    case Option::SendBuffer:
        s->SendBuffer = value;
        return 0;
    case Option::ReceiveBuffer:
        s->ReceiveBuffer = value;
        return 0;
    case Option::SendTimeout:
        s->SendTimeoutMs = static_cast<uint32_t>(value);
        return 0;
    case Option::ReceiveTimeout:
        s->ReceiveTimeoutMs = static_cast<uint32_t>(value);
        return 0;
    case Option::Authenticate:
        s->Authenticate = value != 0;
        return 0;
    case Option::Encrypt:
        s->Encrypt = value != 0;
        return 0;
    case Option::Error:
    case Option::Type:
        break;
    }
    return kNoProtocolOption;
}

int32_t SocketTable::GetOption(uint64_t handle, Option option, int32_t& value) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    switch (option) {
    case Option::SendBuffer:
        value = s->SendBuffer;
        break;
    case Option::ReceiveBuffer:
        value = s->ReceiveBuffer;
        break;
    case Option::SendTimeout:
        value = static_cast<int32_t>(s->SendTimeoutMs);
        break;
    case Option::ReceiveTimeout:
        value = static_cast<int32_t>(s->ReceiveTimeoutMs);
        break;
    case Option::Authenticate:
        value = s->Authenticate;
        break;
    case Option::Encrypt:
        value = s->Encrypt;
        break;
    case Option::Error:
        value = s->ConnectError;
        s->ConnectError = 0;
        break;
    case Option::Type:
        value = ws::kSockStream;
        break;
    }
    return 0;
}

int32_t SocketTable::Connect(uint64_t handle, const Address& device, uint32_t port,
                             const UuidBytes& serviceClass) {
    auto& core = WorldCore::Get();
    // The channel: the one asked for, or the device's for that class.
    int channel = -1;
    if (port >= 1 && port <= 30) {
        channel = static_cast<int>(port);
    } else if (port == 0 || port == ws::kBtPortAny) {
        std::lock_guard world(core.Mutex());
        if (const Device* d = core.FindDevice(device))
            for (const auto& service : d->Services)
                if (service.Uuid == serviceClass) {
                    channel = service.Channel;
                    break;
                }
    }
    Link link;
    // A device out of reach does not answer (a time-out); a channel nobody
    // serves refuses.
    const bool known = core.LinkOf(device, channel, link);
    if (known && channel < 0) link = Link{};

    bool nonBlocking;
    {
        std::lock_guard lock(mutex_);
        const auto s = Find(handle);
        if (!s) return WSAENOTSOCK;
        if (s->Now == State::Connecting) return WSAEALREADY;
        if (s->Now == State::Connected) return WSAEISCONN;
        if (s->Now == State::Failed) return WSAEINVAL; // a socket connects once
        s->Now = State::Connecting;
        s->Device = device;
        s->Channel = static_cast<uint32_t>(std::max(channel, 0));
        nonBlocking = s->NonBlocking;
    }
    const auto attempt = [link, known](std::unique_ptr<LinkBridge>& relay, int& error) {
        int fd = known ? OpenLink(link, false) : (errno = ETIMEDOUT, -1);
        if (fd >= 0 && Counted(link.Fault)) fd = Relayed(fd, link.Fault, relay);
        error = fd < 0 ? errno : 0;
        return fd;
    };
    if (nonBlocking) {
        core.Schedule(ConnectOwner(handle), known ? link.ConnectMs : 0, [this, handle, attempt] {
            std::unique_ptr<LinkBridge> relay;
            int error = 0;
            const int fd = attempt(relay, error);
            Complete(handle, fd, error, std::move(relay));
        });
        return WSAEWOULDBLOCK;
    }
    if (known && link.ConnectMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(link.ConnectMs));
    std::unique_ptr<LinkBridge> relay;
    int error = 0;
    const int fd = attempt(relay, error);
    Complete(handle, fd, error, std::move(relay));
    return Wsa(error);
}

void SocketTable::Complete(uint64_t handle, int fd, int error, std::unique_ptr<LinkBridge> relay) {
    {
        std::lock_guard lock(mutex_);
        const auto s = Find(handle);
        if (s && s->Now == State::Connecting) {
            s->Now = error ? State::Failed : State::Connected;
            s->Fd = fd;
            s->Relay = std::move(relay);
            s->ConnectError = Wsa(error);
            if (s->Mask & ws::kFdConnect) Record(*s, ws::kFdConnectBit, Wsa(error));
            Rewatch(*s);
            return;
        }
    }
    // Closed meanwhile: the link goes with it.
    relay.reset();
    if (fd >= 0) ::close(fd);
}

void SocketTable::Record(Socket& s, int bit, int32_t error) {
    s.Recorded |= 1 << bit;
    s.Errors[bit] = error;
    if (s.Event) s.Event->Set();
}

// Watches the socket's input while something can come of it: data when a
// read is to be reported, the end when a close is and no read stands
// before it (a pending FD_READ keeps the close back until the receive).
void SocketTable::Rewatch(Socket& s) {
    const bool reading = s.Mask & ws::kFdRead;
    const bool data = reading && s.ReadArmed;
    const bool endOnly = !reading && (s.Mask & ws::kFdClose);
    const bool want =
        s.Event && s.Fd >= 0 && s.Now == State::Connected && !s.CloseReported && (data || endOnly);
    if (want) {
        s.Event->Watch(s.Fd, data ? platform::WinsockEvent::kData | platform::WinsockEvent::kEnd
                                  : platform::WinsockEvent::kEnd);
        s.Watched = true;
    } else if (s.Watched) {
        s.Event->Unwatch(s.Fd);
        s.Watched = false;
    }
}

// Records what the watched input has to report.
void SocketTable::Evaluate(Socket& s) {
    const backend::Input in = backend::LookAtInput(s.Fd);
    const auto closed = [&](int32_t error) {
        if (s.Mask & ws::kFdClose) Record(s, ws::kFdCloseBit, error);
        s.CloseReported = true;
    };
    if (in.Error) {
        closed(Wsa(in.Error));
    } else if (in.Data) {
        if (s.Mask & ws::kFdRead) {
            if (s.ReadArmed) {
                Record(s, ws::kFdReadBit, 0);
                s.ReadArmed = false;
            }
        } else if (in.Ended) {
            closed(0);
        }
    } else if (in.Ended) {
        closed(0);
    }
    Rewatch(s);
}

SocketTable::Transfer SocketTable::StartTransfer(uint64_t handle, bool receiving) {
    std::lock_guard lock(mutex_);
    Transfer t;
    t.Held = Find(handle);
    if (!t.Held) return t.Error = WSAENOTSOCK, t;
    if (t.Held->Now != State::Connected) return t.Error = WSAENOTCONN, t;
    if (receiving) {
        // Every receive enables the next FD_READ.
        t.Held->ReadArmed = true;
        Rewatch(*t.Held);
    }
    t.NonBlocking = t.Held->NonBlocking;
    t.TimeoutMs = receiving ? t.Held->ReceiveTimeoutMs : t.Held->SendTimeoutMs;
    return t;
}

int64_t SocketTable::Send(uint64_t handle, const char* data, size_t size) {
    const Transfer t = StartTransfer(handle, false);
    if (t.Error) return -t.Error;
    const auto& s = t.Held;
    const bool nonBlocking = t.NonBlocking;
    const uint32_t timeoutMs = t.TimeoutMs;
    // Non-blocking without a time-out: what fits now. Otherwise everything,
    // waiting for room up to the time-out (none: as long as it takes).
    const bool bounded = timeoutMs > 0;
    if (nonBlocking && !bounded) {
        const int64_t r = backend::SendSome(s->Fd, data, size);
        if (r >= 0) return r;
        return -(r == -EAGAIN ? WSAEWOULDBLOCK : Wsa(static_cast<int>(-r)));
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < size) {
        const int64_t r = backend::SendSome(s->Fd, data + sent, size - sent);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        int32_t error = r == -EAGAIN ? 0 : Wsa(static_cast<int>(-r));
        if (!error) {
            const int w = backend::WaitReady(s->Fd, true, Remaining(bounded, deadline));
            if (w > 0) continue;
            error = w == 0 ? WSAETIMEDOUT : Wsa(-w);
        }
        return sent > 0 ? static_cast<int64_t>(sent) : -error;
    }
    return static_cast<int64_t>(sent);
}

int64_t SocketTable::Receive(uint64_t handle, char* data, size_t size, bool peek) {
    const Transfer t = StartTransfer(handle, true);
    if (t.Error) return -t.Error;
    const auto& s = t.Held;
    const bool nonBlocking = t.NonBlocking;
    const uint32_t timeoutMs = t.TimeoutMs;
    const bool bounded = timeoutMs > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const int64_t r = backend::ReceiveSome(s->Fd, data, size, peek);
        if (r >= 0) return r;
        if (r != -EAGAIN) return -Wsa(static_cast<int>(-r));
        if (nonBlocking) return -WSAEWOULDBLOCK;
        const int w = backend::WaitReady(s->Fd, false, Remaining(bounded, deadline));
        if (w == 0) return -WSAETIMEDOUT;
        if (w < 0) return -Wsa(-w);
    }
}

int32_t SocketTable::Select(uint64_t handle, int event, int32_t networkEvents) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    std::shared_ptr<platform::WinsockEvent> target;
    if (networkEvents != 0) {
        const auto it = events_.find(event);
        if (it == events_.end()) return WSAEINVAL;
        target = it->second;
    }
    if (s->Watched) s->Event->Unwatch(s->Fd);
    s->Watched = false;
    // A new selection starts a new record, and the socket stays non-blocking.
    s->Event = target;
    s->Mask = networkEvents;
    s->NonBlocking = true;
    s->Recorded = 0;
    s->ReadArmed = true;
    Rewatch(*s);
    return 0;
}

int32_t SocketTable::Enumerate(uint64_t handle, int event, ws::NetworkEvents& out) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    std::shared_ptr<platform::WinsockEvent> reset;
    if (event != 0) {
        const auto it = events_.find(event);
        if (it == events_.end()) return WSAEINVAL;
        reset = it->second;
    }
    if (s->Watched) Evaluate(*s);
    out = {};
    out.Events = s->Recorded;
    for (int i = 0; i < ws::kFdMaxEvents; ++i)
        if (s->Recorded & (1 << i)) out.ErrorCode[i] = s->Errors[i];
    s->Recorded = 0;
    if (reset) reset->Reset();
    return 0;
}

int32_t SocketTable::Peer(uint64_t handle, Address& device, uint32_t& channel) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    if (s->Now != State::Connected) return WSAENOTCONN;
    device = s->Device;
    channel = s->Channel;
    return 0;
}

int SocketTable::CreateEvent() {
    std::shared_ptr<platform::WinsockEvent> set = platform::WinsockEvent::Create();
    if (!set) return -1;
    std::lock_guard lock(mutex_);
    const int handle = set->Handle();
    events_[handle] = std::move(set);
    return handle;
}

bool SocketTable::CloseEvent(int event) {
    std::shared_ptr<platform::WinsockEvent> closing;
    std::lock_guard lock(mutex_);
    const auto it = events_.find(event);
    if (it == events_.end()) return false;
    closing = it->second;
    events_.erase(it);
    for (auto& [handle, s] : sockets_)
        if (s->Event == closing) {
            s->Event.reset();
            s->Watched = false;
        }
    return true;
}

bool SocketTable::SetEvent(int event) {
    std::lock_guard lock(mutex_);
    const auto it = events_.find(event);
    if (it == events_.end()) return false;
    it->second->Set();
    return true;
}

bool SocketTable::IsEvent(int event) {
    std::lock_guard lock(mutex_);
    return events_.count(event) != 0;
}

} // namespace tumoli::emulator::winsock
