#pragma once
// A loopback TCP server whose every connection follows a script written in
// the test: exact bytes, pieces, pauses, resets. Connections are served one
// after another on the server's own thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tumoli::test {

class ScriptedConnection {
public:
    explicit ScriptedConnection(int fd) : fd_(fd) {}
    ~ScriptedConnection();
    // Up to and including the blank line; "" when the peer went away first.
    std::string ReadHead(int timeoutMs = 5000);
    // One line without its CR LF; nothing when the peer went away first.
    bool ReadLine(std::string& line, int timeoutMs = 5000);
    void Send(std::string_view bytes);
    // From now on ReadHead and ReadLine take at most `bytes` per receive and
    // pause `pauseMs` after each: a peer that reads slowly.
    void ReadSlowly(size_t bytes, int pauseMs) {
        readPiece_ = bytes;
        readPauseMs_ = pauseMs;
    }
    void SendInPieces(std::string_view bytes, size_t piece, int pauseMs = 0);
    void Close();
    // Closes with a reset instead of an orderly end.
    void Reset();
    // Waits until the peer closes; false on time-out.
    bool WaitForPeerClose(int timeoutMs = 5000);
    int Fd() const { return fd_; }
    // What one receive brings (after anything already read ahead); "" when
    // nothing came for timeoutMs or the peer went away.
    std::string ReadSome(int timeoutMs = 5000);
    // Up to `count` bytes: fewer when the peer went away or nothing came
    // for timeoutMs.
    std::string ReadBytes(size_t count, int timeoutMs = 5000);
    // Everything until the peer closes; what came when it falls silent for
    // timeoutMs instead (then PeerClosed() stays false).
    std::string ReadToEnd(int timeoutMs = 5000);
    // True when nothing arrives for quietMs and the peer stays.
    bool StaysQuiet(int quietMs);
    // The peer closed or reset the connection.
    bool PeerClosed() const { return peerClosed_; }

private:
    int Receive(char* buf, int len, int timeoutMs);
    // Appends what one receive brings; false when the peer went away first.
    bool ReceiveMore(int timeoutMs);
    int fd_;
    std::string pending_;
    bool peerClosed_ = false;
    size_t readPiece_ = 4096;
    int readPauseMs_ = 0;
};

class ScriptedServer {
public:
    using Script = std::function<void(ScriptedConnection&, int index)>;
    struct Options {
        // SO_RCVBUF of the accepted connections (0: the system's): set on
        // the listener, so the window the peer is offered is small from the
        // start.
        int receiveBuffer = 0;
        // Listen on [::1] instead of 127.0.0.1.
        bool ipv6 = false;
        // Listen on this port (0: any free one).
        uint16_t port = 0;
        // Listen on this Unix socket path instead of a loopback TCP port.
        std::string unixPath{};
    };
    explicit ScriptedServer(Script script) : ScriptedServer(std::move(script), Options{}) {}
    ScriptedServer(Script script, Options options);
    ~ScriptedServer();
    uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The heads the scripts read, in order, and when each was recorded (ms
    // of the monotonic clock): what a test checks waits by.
    std::vector<std::string> Heads() const;
    std::vector<uint64_t> HeadTimes() const;
    void RecordHead(const std::string& head);
    int Connections() const { return connections_; }

private:
    int listener_;
    uint16_t port_;
    bool ipv6_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<uint64_t> headTimes_;
};

// A script that reads each request's head, answers with `reply` and waits
// until the client closes.
ScriptedServer::Script AnswerEach(std::string reply);

// Makes the send buffer of this process's own socket connected to
// 127.0.0.1:port small. Linux grows a loopback socket's send buffer to
// megabytes, which takes a long request in one call however slowly the peer
// reads; a small one makes the sender meet the partial writes and waits of
// a slow link. False when no such socket is open.
bool ShrinkSendBufferOfConnectionTo(uint16_t port, int bytes);

// An HTTP server that answers every request from a table of paths, one
// request per connection, and records what it was asked ("GET /a", "HEAD /a").
// A path not in the table gets a 404 page.
class RouteServer {
public:
    struct Answer {
        int Status = 200;
        std::string Body;
        std::string ExtraHeaders; // whole lines, each ending with CR LF
        bool Stall = false;       // read the request, then say nothing
    };
    RouteServer();
    void Set(const std::string& path, Answer answer);
    std::string Host() const; // "127.0.0.1:port"
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }
    std::vector<std::string> Requests() const;
    int Count(const std::string& request) const;

private:
    void Serve(ScriptedConnection& c);
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Answer>> routes_;
    std::vector<std::string> requests_;
    ScriptedServer server_; // last: its thread uses the members above
};

// A port on 127.0.0.1 that nothing listens on.
uint16_t ClosedLoopbackPort();
// A byte pattern that shows any shifted or lost byte.
std::string TestPattern(size_t size, unsigned seed = 1);

} // namespace tumoli::test
