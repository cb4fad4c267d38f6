/*
 * Keeps one process-wide table of Winsock-style sockets and event objects, each socket holding its
 * connect state, options, event selection and the stream descriptor that a library hands over once
 * a link exists. A connect runs through BeginConnect and then Complete or Pending, and its outcome
 * comes from WaitConnected or, for selected sockets, from Evaluate once the descriptor turns
 * writable. Send and Receive take a shared reference under the mutex and do their blocking waits
 * outside it, so Close can run meanwhile. Close shuts the descriptor down to wake those waits, and
 * the descriptor itself closes when the last reference goes. Event reporting is a cycle: Rewatch
 * chooses what to watch, Evaluate records FD_ bits, and Enumerate hands the bits out and clears
 * them.
 */
#include "bluetooth/winsock/socket_table.h"

#include "platform/socket_errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tumoli::winsock {
namespace {

namespace ws = bluetooth::abi::ws;
using namespace platform; // the WSAE* numbers
using Clock = std::chrono::steady_clock;

// Keeps 0 as success so a finished connect's errno can be passed straight through; any other errno
// becomes its Windows socket error.
int32_t Wsa(int err) {
    return err == 0 ? 0 : SocketErrorFromErrno(err);
}

// Tries once without blocking, and MSG_NOSIGNAL stops a link the peer has closed from raising
// SIGPIPE; only EINTR is retried. The result is the number of bytes sent or a negative errno, so
// -EAGAIN means there is no room right now.
int64_t SendSome(int fd, const char* data, size_t size) {
    ssize_t r;
    do
        r = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : r;
}

// Non-blocking like SendSome; with peek the bytes stay queued for the next receive, and a result
// of 0 means the peer ended the stream.
int64_t ReceiveSome(int fd, char* data, size_t size, bool peek) {
    ssize_t r;
    do
        r = ::recv(fd, data, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
    while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : r;
}

// 1 ready, 0 time-out, -errno; timeoutMs -1 waits on.
int WaitReady(int fd, bool write, int timeoutMs) {
    pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    int r;
    do
        r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    // Any positive poll count means this one descriptor is ready, and that includes an error or
    // hang-up, which the caller's next send, receive or SO_ERROR read then reports.
    return r < 0 ? -errno : r > 0 ? 1 : 0;
}

// Gives the milliseconds to pass to poll: -1 when unbounded, so poll waits indefinitely, and never
// below 0. A deadline 250 ms ahead gives 250; one 30 ms past gives 0, so a late wait still polls
// once without blocking.
int Remaining(bool bounded, Clock::time_point deadline) {
    if (!bounded) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(0, left));
}

// What a connected socket's input holds, without taking any of it.
struct Input {
    bool Data = false;
    bool Ended = false;
    // The errno of a failed peek, or 0 when there was none.
    int Error = 0;
};

Input LookAtInput(int fd) {
    Input in;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    // A failed poll reports nothing: Data, Ended and Error all stay clear.
    if (::poll(&p, 1, 0) < 0) return in;
    // POLLRDHUP marks the peer shutting its sending side even while unread bytes remain, so Ended
    // and Data can both be set.
    in.Ended = p.revents & (POLLRDHUP | POLLHUP);
    char byte;
    // Peeking one byte tells data apart from end without consuming anything; -EAGAIN only means an
    // empty queue and sets no field.
    const int64_t r = ReceiveSome(fd, &byte, 1, true);
    if (r > 0)
        in.Data = true;
    else if (r == 0)
        in.Ended = true;
    else if (r != -EAGAIN)
        in.Error = static_cast<int>(-r);
    return in;
}

// The outcome of a connect under way: nothing yet, or its errno (0: up).
std::optional<int> ConnectOutcome(int fd) {
    pollfd p{fd, POLLOUT, 0};
    // Not writable yet means the connect is still under way; POLLERR or POLLHUP also count as an
    // outcome, because SO_ERROR then holds the failure.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLOUT | POLLERR | POLLHUP))) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof error;
    // A failing getsockopt makes its own errno the outcome.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

} // namespace

SocketTable::Socket::~Socket() {
    // The kept object is released first, then the descriptor is closed if one was ever handed over
    // (Fd starts at -1).
    Keep.reset();
    if (Fd >= 0) ::close(Fd);
}

SocketTable& SocketTable::Get() {
    // Never destroyed: a thread still in a send or receive at exit must
    // not meet a table half gone.
    static SocketTable* table = new SocketTable;
    return *table;
}

// The caller must hold mutex_; an unknown or already closed handle gives null.
std::shared_ptr<SocketTable::Socket> SocketTable::Find(uint64_t handle) {
    const auto it = sockets_.find(handle);
    return it == sockets_.end() ? nullptr : it->second;
}

int32_t SocketTable::Open(uint64_t& handle) {
    std::lock_guard lock(mutex_);
    // Handles start at 0x100, step by 4 and are never reused, so the first three opens give 0x100,
    // 0x104 and 0x108.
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
        // Once erased, every later call with this handle fails with WSAENOTSOCK, even while a
        // transfer still holds the socket.
        sockets_.erase(handle);
        if (s->Watched) s->Event->Unwatch(s->Fd);
        s->Watched = false;
        // Dropping the event stops Record from signalling it for this socket.
        s->Event.reset();
    }
    // A thread waiting on the socket wakes; the phone still gets what was
    // sent. The descriptor closes when the last user lets go of it.
    if (s->Fd >= 0) ::shutdown(s->Fd, SHUT_RDWR);
    // Releasing Keep here ends the relay now; a transfer still holding the socket keeps only the
    // descriptor alive.
    s->Keep.reset();
    return 0;
}

void SocketTable::CloseAll() {
    // Handles are copied out first because Close takes the mutex itself and erases from the map
    // that would otherwise be walked.
    std::vector<uint64_t> handles;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, s] : sockets_)
            handles.push_back(handle);
    }
    for (uint64_t h : handles)
        Close(h);
}

int32_t SocketTable::SetOption(uint64_t handle, SocketOption option, int32_t value) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    switch (option) {
    // Buffer sizes are kept and reported, not given to the kernel: the
    // program asks for a few hundred bytes, a window that would make the
    // link crawl where the stack's own buffering carries it at its pace.
    case SocketOption::SendBuffer:
        s->SendBuffer = value;
        return 0;
    case SocketOption::ReceiveBuffer:
        s->ReceiveBuffer = value;
        return 0;
    case SocketOption::SendTimeout:
        s->SendTimeoutMs = static_cast<uint32_t>(value);
        return 0;
    case SocketOption::ReceiveTimeout:
        s->ReceiveTimeoutMs = static_cast<uint32_t>(value);
        return 0;
    // Security is asked for when the link is made.
    case SocketOption::Authenticate:
        // BeginConnect has already copied these flags into Begun for the link being made, so a
        // socket past Fresh refuses the change.
        if (s->Now != State::Fresh) return WSAEISCONN;
        s->Authenticate = value != 0;
        return 0;
    case SocketOption::Encrypt:
        if (s->Now != State::Fresh) return WSAEISCONN;
        s->Encrypt = value != 0;
        return 0;
    // Error and Type can only be read, so setting them ends in WSAENOPROTOOPT below.
    case SocketOption::Error:
    case SocketOption::Type:
        break;
    }
    return kNoProtocolOption;
}

int32_t SocketTable::GetOption(uint64_t handle, SocketOption option, int32_t& value) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    switch (option) {
    case SocketOption::SendBuffer:
        value = s->SendBuffer;
        break;
    case SocketOption::ReceiveBuffer:
        value = s->ReceiveBuffer;
        break;
    case SocketOption::SendTimeout:
        value = static_cast<int32_t>(s->SendTimeoutMs);
        break;
    case SocketOption::ReceiveTimeout:
        value = static_cast<int32_t>(s->ReceiveTimeoutMs);
        break;
    case SocketOption::Authenticate:
        value = s->Authenticate;
        break;
    case SocketOption::Encrypt:
        value = s->Encrypt;
        break;
    case SocketOption::Error:
        // Reading the error also clears it, so a second query reports 0.
        value = s->ConnectError;
        s->ConnectError = 0;
        break;
    case SocketOption::Type:
        value = ws::kSockStream;
        break;
    }
    return 0;
}

SocketTable::Begun SocketTable::BeginConnect(uint64_t handle, const TBFAddress& device,
                                             uint32_t channel) {
    std::lock_guard lock(mutex_);
    Begun b;
    const auto s = Find(handle);
    // The comma expression sets the error and returns b in one statement.
    if (!s) return b.Error = WSAENOTSOCK, b;
    if (s->Now == State::Connecting) return b.Error = WSAEALREADY, b;
    if (s->Now == State::Connected) return b.Error = WSAEISCONN, b;
    if (s->Now == State::Failed) return b.Error = WSAEINVAL, b; // a socket connects once
    s->Now = State::Connecting;
    s->Device = device;
    s->Channel = channel;
    // Copies go back to the caller so that the link can be made outside the lock.
    b.NonBlocking = s->NonBlocking;
    b.Authenticate = s->Authenticate;
    b.Encrypt = s->Encrypt;
    return b;
}

void SocketTable::Complete(uint64_t handle, int fd, int error, std::shared_ptr<void> keep) {
    {
        std::lock_guard lock(mutex_);
        const auto s = Find(handle);
        // A hand-over is accepted only for a socket still connecting with no descriptor yet; a
        // closed socket, a second hand-over or a connect already decided falls through.
        if (s && s->Now == State::Connecting && s->Fd < 0) {
            s->Fd = fd;
            s->Keep = std::move(keep);
            Finish(*s, Wsa(error));
            return;
        }
    }
    // Closed meanwhile: the link goes with it.
    keep.reset();
    if (fd >= 0) ::close(fd);
}

void SocketTable::Pending(uint64_t handle, int fd) {
    {
        std::lock_guard lock(mutex_);
        const auto s = Find(handle);
        if (s && s->Now == State::Connecting && s->Fd < 0) {
            s->Fd = fd;
            // Rewatch watches for writability only when the socket is selected with FD_CONNECT;
            // otherwise only WaitConnected learns the outcome.
            Rewatch(*s);
            return;
        }
    }
    if (fd >= 0) ::close(fd);
}

int32_t SocketTable::WaitConnected(uint64_t handle, int timeoutMs) {
    std::shared_ptr<Socket> s;
    {
        std::lock_guard lock(mutex_);
        s = Find(handle);
        if (!s) return WSAENOTSOCK;
        // A connect already decided returns at once; a socket that never began one returns its
        // ConnectError, which is still 0.
        if (s->Now != State::Connecting) return s->Now == State::Connected ? 0 : s->ConnectError;
    }
    // The wait runs unlocked; s keeps the socket alive if Close runs meanwhile, and the shutdown
    // in Close ends the poll.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int error = 0;
    for (;;) {
        const int w = WaitReady(s->Fd, true, Remaining(true, deadline));
        if (w == 0) {
            error = ETIMEDOUT;
            break;
        }
        if (w < 0) {
            error = -w;
            break;
        }
        socklen_t length = sizeof error;
        // Writability means the connect has finished either way, and SO_ERROR tells which (0: up).
        if (::getsockopt(s->Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        break;
    }
    std::lock_guard lock(mutex_);
    // A socket closed during the wait is no longer in the table, so the outcome is dropped.
    if (Find(handle) != s) return WSAENOTSOCK;
    // Evaluate may already have decided a selected socket meanwhile, so only a socket still
    // connecting is finished here.
    if (s->Now == State::Connecting) Finish(*s, Wsa(error));
    return s->Now == State::Connected ? 0 : s->ConnectError;
}

void SocketTable::Finish(Socket& s, int32_t error) {
    // Failed is final: BeginConnect refuses a Failed socket with WSAEINVAL.
    s.Now = error ? State::Failed : State::Connected;
    s.ConnectError = error;
    if (s.Mask & ws::kFdConnect) Record(s, ws::kFdConnectBit, error);
    Rewatch(s);
}

void SocketTable::Record(Socket& s, int bit, int32_t error) {
    // Bits build up until Enumerate clears them; a repeated event overwrites its error code.
    s.Recorded |= 1 << bit;
    s.Errors[bit] = error;
    // Setting the event wakes anyone waiting on it through WaitForMultipleEvents.
    if (s.Event) s.Event->Set();
}

// Watches the socket while something can come of it: the connect's outcome;
// data when a read is to be reported; the end when a close is and no read
// stands before it (a pending FD_READ keeps the close back until the receive).
void SocketTable::Rewatch(Socket& s) {
    unsigned events = 0;
    // Without an event or a descriptor nothing is watched, and any watch still in place is removed
    // below.
    if (s.Event && s.Fd >= 0) {
        if (s.Now == State::Connecting && (s.Mask & ws::kFdConnect)) {
            events = platform::WinsockEvent::kWritable;
        } else if (s.Now == State::Connected && !s.CloseReported) {
            const bool reading = s.Mask & ws::kFdRead;
            // With FD_READ reported and not yet re-armed nothing is watched, so a close found
            // meanwhile also waits for the next receive.
            if (reading && s.ReadArmed)
                events = platform::WinsockEvent::kData | platform::WinsockEvent::kEnd;
            else if (!reading && (s.Mask & ws::kFdClose))
                events = platform::WinsockEvent::kEnd;
        }
    }
    if (events) {
        s.Event->Watch(s.Fd, events);
        s.Watched = true;
    } else if (s.Watched) {
        if (s.Event) s.Event->Unwatch(s.Fd);
        s.Watched = false;
    }
}

// Records what the watched socket has to report.
void SocketTable::Evaluate(Socket& s) {
    // While connecting, only the connect's outcome is checked; if there is none yet, input is left
    // alone.
    if (s.Now == State::Connecting) {
        const auto outcome = ConnectOutcome(s.Fd);
        if (!outcome) return;
        Finish(s, Wsa(*outcome));
        // A failed connect, or one whose socket ended up unwatched, stops here.
        if (s.Now != State::Connected || !s.Watched) return;
        // Bytes the phone sent at once are told with the connect.
    }
    const Input in = LookAtInput(s.Fd);
    const auto closed = [&](int32_t error) {
        if (s.Mask & ws::kFdClose) Record(s, ws::kFdCloseBit, error);
        s.CloseReported = true;
    };
    // A read error reports the close with that error and outranks any question of data.
    if (in.Error) {
        closed(Wsa(in.Error));
    } else if (in.Data) {
        // FD_READ is recorded once per arming; an end seen alongside pending data waits until the
        // data is received and a later Evaluate finds the queue empty.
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
    // After a close is reported, CloseReported makes Rewatch stop all watching.
    Rewatch(s);
}

SocketTable::Transfer SocketTable::StartTransfer(uint64_t handle, bool receiving) {
    std::lock_guard lock(mutex_);
    Transfer t;
    // Held keeps the socket and its descriptor alive for the whole transfer, even if Close runs
    // meanwhile.
    t.Held = Find(handle);
    if (!t.Held) return t.Error = WSAENOTSOCK, t;
    // A selected connect may have finished without any Enumerate since; evaluating here lets a
    // transfer right after the connect succeed.
    if (t.Held->Now == State::Connecting && t.Held->Watched) Evaluate(*t.Held);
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
    const int fd = t.Held->Fd;
    // Non-blocking without a time-out: what fits now. Otherwise everything,
    // waiting for room up to the time-out (none: as long as it takes).
    const bool bounded = t.TimeoutMs > 0;
    if (t.NonBlocking && !bounded) {
        const int64_t r = SendSome(fd, data, size);
        if (r >= 0) return r;
        // An empty buffer on a non-blocking socket becomes WSAEWOULDBLOCK; other errnos are
        // mapped.
        return -(r == -EAGAIN ? WSAEWOULDBLOCK : Wsa(static_cast<int>(-r)));
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(t.TimeoutMs);
    size_t sent = 0;
    while (sent < size) {
        const int64_t r = SendSome(fd, data + sent, size - sent);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        // -EAGAIN means the buffer is full, so the loop waits for room; any other errno ends the
        // send.
        int32_t error = r == -EAGAIN ? 0 : Wsa(static_cast<int>(-r));
        if (!error) {
            const int w = WaitReady(fd, true, Remaining(bounded, deadline));
            if (w > 0) continue;
            error = w == 0 ? WSAETIMEDOUT : Wsa(-w);
        }
        // Bytes already taken count as success and the error is returned only when none went: 1000
        // bytes with 600 sent before the time-out returns 600.
        return sent > 0 ? static_cast<int64_t>(sent) : -error;
    }
    return static_cast<int64_t>(sent);
}

int64_t SocketTable::Receive(uint64_t handle, char* data, size_t size, bool peek) {
    const Transfer t = StartTransfer(handle, true);
    if (t.Error) return -t.Error;
    const int fd = t.Held->Fd;
    const bool bounded = t.TimeoutMs > 0;
    // The deadline is set once, so repeated wake-ups that find no data share one time-out, and 0
    // bytes is returned only when the peer ended the stream.
    const auto deadline = Clock::now() + std::chrono::milliseconds(t.TimeoutMs);
    for (;;) {
        const int64_t r = ReceiveSome(fd, data, size, peek);
        if (r >= 0) return r;
        if (r != -EAGAIN) return -Wsa(static_cast<int>(-r));
        // A non-blocking socket returns WSAEWOULDBLOCK at once, even when it has a receive
        // time-out.
        if (t.NonBlocking) return -WSAEWOULDBLOCK;
        const int w = WaitReady(fd, false, Remaining(bounded, deadline));
        if (w == 0) return -WSAETIMEDOUT;
        if (w < 0) return -Wsa(-w);
    }
}

int32_t SocketTable::Select(uint64_t handle, int event, int32_t networkEvents) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    std::shared_ptr<platform::WinsockEvent> target;
    // A mask of 0 deselects and needs no valid event; any other mask needs an event made by
    // CreateEvent.
    if (networkEvents != 0) {
        const auto it = events_.find(event);
        if (it == events_.end()) return WSAEINVAL;
        target = it->second;
    }
    // The old watch is taken off the old event before the socket switches.
    if (s->Watched) s->Event->Unwatch(s->Fd);
    s->Watched = false;
    // A new selection starts a new record, and the socket stays non-blocking.
    s->Event = target;
    s->Mask = networkEvents;
    s->NonBlocking = true;
    s->Recorded = 0;
    // Re-arming makes the first data after the new selection reportable even if an earlier FD_READ
    // was never followed by a receive.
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
    // Evaluating first puts anything that became ready since the last wake-up into the record
    // handed out.
    if (s->Watched) Evaluate(*s);
    out = {};
    out.Events = s->Recorded;
    for (int i = 0; i < ws::kFdMaxEvents; ++i)
        if (s->Recorded & (1 << i)) out.ErrorCode[i] = s->Errors[i];
    // Clearing makes each recorded event reported once.
    s->Recorded = 0;
    if (reset) reset->Reset();
    return 0;
}

int32_t SocketTable::Peer(uint64_t handle, TBFAddress& device, uint32_t& channel) {
    std::lock_guard lock(mutex_);
    const auto s = Find(handle);
    if (!s) return WSAENOTSOCK;
    if (s->Now != State::Connected) return WSAENOTCONN;
    device = s->Device;
    channel = s->Channel;
    return 0;
}

// The event is created outside the lock; its own handle becomes its key in events_.
int SocketTable::CreateEvent() {
    std::shared_ptr<platform::WinsockEvent> event = platform::WinsockEvent::Create();
    if (!event) return -1;
    std::lock_guard lock(mutex_);
    const int handle = event->Handle();
    events_[handle] = std::move(event);
    return handle;
}

bool SocketTable::CloseEvent(int event) {
    std::lock_guard lock(mutex_);
    const auto it = events_.find(event);
    if (it == events_.end()) return false;
    const auto closing = it->second;
    events_.erase(it);
    // Sockets still pointing at the closed event lose it; their mask stays, but nothing is watched
    // or signalled until the next Select.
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

// Lets WaitForMultipleEvents check every handle before it waits.
bool SocketTable::IsEvent(int event) {
    std::lock_guard lock(mutex_);
    return events_.count(event) != 0;
}

} // namespace tumoli::winsock
