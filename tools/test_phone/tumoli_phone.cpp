// tumoli_phone: a phone that takes OBEX Object Push, for tests, benchmarks
// and the demo. It speaks OBEX through libopenobex, the real OBEX library,
// keeps what it receives in an inbox folder, and plays faults on command.
//
//   tumoli_phone [OPTIONS] LISTEN...
//
// LISTEN is where it waits for its links, each served one link at a time:
//   tcp:HOST:PORT   a loopback TCP port (0: any free one)
//   unix:PATH       a Unix-domain socket
//   pty:LINK        a pseudo-terminal: LINK becomes a symbolic link to its
//                   terminal (a COM port for the client); the AT dialogue of
//                   the phone's model comes first
//   fd:N            an inherited descriptor, one session
// Options:
//   --inbox DIR             where objects go (default: the current folder)
//   --mtu N                 largest packet accepted, 255..65535 (1024)
//   --model M               none|siemens|sonyericsson|motorola (none)
//   --echo                  echo AT commands
//   --at-bytewise           send AT replies one byte at a time
//   --at-fail               answer the model's OBEX switch command with ERROR
//   --refuse-first CODE     refuse every object at its first packet (e.g. 0x43)
//   --refuse-name NAME      refuse objects of that name at their first packet (0x43)
//   --refuse-text TEXT      description sent with refusals
//   --refuse-body N[:CODE]  refuse at body packet N (code 0x43)
//   --drop-after BYTES      close the link once that many body bytes arrived
//   --stall-after BYTES     stop answering once that many body bytes arrived
// Response codes are given without the final bit (0x43 Forbidden).
//
// Standard output, one line per event: "listening tcp:HOST:PORT",
// "listening pty:LINK TERMINAL", "at COMMAND", "received NAME SIZE",
// "refused NAME", "aborted NAME", "dropped NAME", "stalled NAME",
// "disconnected", "closed". Errors: "error: TEXT" on standard error, exit 1;
// usage errors exit 2.

#include "phone_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tumoli::phone;

namespace {

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(
        stderr,
        "error: %s\nusage: tumoli_phone [OPTIONS] tcp:HOST:PORT|unix:PATH|pty:LINK|fd:N...\n",
        why.c_str());
    std::exit(2);
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "error: %s: %s\n", why.c_str(), std::strerror(errno));
    std::exit(1);
}

long Number(const std::string& text, long low, long high, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (errno || end == text.c_str() || *end || v < low || v > high)
        Usage(std::string("bad ") + what + ": " + text);
    return v;
}

void Stall() {
    // The link stays as it is and nothing more is answered: the client's
    // time-out is what ends this. The test that asked for it stops us.
    for (;;)
        ::pause();
}

void ServeSocket(int listener, PhoneOptions options) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (RunObexSession(fd, options) == SessionEnd::Stalled) Stall();
        ::close(fd);
    }
}

int ListenTcp(const std::string& hostPort) {
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) Usage("no port in tcp:" + hostPort);
    std::string host = hostPort.substr(0, colon);
    const auto port = static_cast<uint16_t>(Number(hostPort.substr(colon + 1), 0, 65535, "port"));
    if (host == "localhost") host = "127.0.0.1";
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Loopback only: a test phone is no service for the network.
    if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1 ||
        (ntohl(sa.sin_addr.s_addr) >> 24) != 127)
        Usage("not a loopback address: " + host);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0)
        Fail("tcp:" + hostPort);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    Say("listening tcp:" + host + ":" + std::to_string(ntohs(sa.sin_port)));
    return fd;
}

int ListenUnix(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) Usage("socket path too long: " + path);
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0)
        Fail("unix:" + path);
    Say("listening unix:" + path);
    return fd;
}

// A pseudo-terminal whose terminal LINK names; the phone holds the terminal
// open too, so a client that closes it leaves the line as it is for the next.
struct Pty {
    int master = -1;
    int slave = -1;
};

Pty OpenPty(const std::string& link) {
    Pty p;
    p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0) Fail("pty");
    const std::string terminal = ::ptsname(p.master);
    p.slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave < 0) Fail(terminal);
    termios t{};
    ::tcgetattr(p.slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(p.slave, TCSANOW, &t);
    const std::string temporary = link + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(terminal.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0)
        Fail(link);
    Say("listening pty:" + link + " " + terminal);
    return p;
}

void ServePty(std::string link, PhoneOptions options) {
    Pty p = OpenPty(link);
    for (;;) {
        bool lost = false;
        if (RunATDialogue(p.master, options)) {
            const SessionEnd end = RunObexSession(p.master, options);
            if (end == SessionEnd::Stalled) Stall();
            lost = end == SessionEnd::Dropped;
        } else {
            lost = true;
        }
        if (lost) {
            // The line goes dead for whoever holds it; a fresh one takes its name.
            ::close(p.master);
            ::close(p.slave);
            p = OpenPty(link);
        }
    }
}

void ServeDescriptor(int fd, PhoneOptions options) {
    if (options.PhoneModel != Model::None || options.Echo) {
        if (!RunATDialogue(fd, options)) return;
    }
    if (RunObexSession(fd, options) == SessionEnd::Stalled) Stall();
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    PhoneOptions options;
    std::vector<std::string> listens;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--inbox")
            options.Inbox = value();
        else if (a == "--mtu")
            options.Mtu = static_cast<uint16_t>(Number(value(), 255, 65535, "mtu"));
        else if (a == "--model") {
            if (!ParseModel(value(), options.PhoneModel)) Usage("unknown model");
        } else if (a == "--echo")
            options.Echo = true;
        else if (a == "--at-bytewise")
            options.ATBytewise = true;
        else if (a == "--at-fail")
            options.ATFail = true;
        else if (a == "--refuse-first")
            options.RefuseFirst = static_cast<int>(Number(value(), 0x40, 0x7F, "code"));
        else if (a == "--refuse-name")
            options.RefuseName = value();
        else if (a == "--refuse-text")
            options.RefuseText = value();
        else if (a == "--refuse-body") {
            const std::string v = value();
            const size_t colon = v.find(':');
            options.RefuseBody = static_cast<int>(Number(v.substr(0, colon), 1, 1 << 30, "packet"));
            if (colon != std::string::npos)
                options.RefuseBodyCode =
                    static_cast<int>(Number(v.substr(colon + 1), 0x20, 0x7F, "code"));
        } else if (a == "--drop-after")
            options.DropAfter = Number(value(), 0, 1L << 40, "bytes");
        else if (a == "--stall-after")
            options.StallAfter = Number(value(), 0, 1L << 40, "bytes");
        else if (a.rfind("--", 0) == 0)
            Usage("unknown option " + a);
        else
            listens.push_back(a);
    }
    if (listens.empty()) Usage("nothing to listen on");
    ::mkdir(options.Inbox.c_str(), 0755);

    std::vector<std::thread> threads;
    for (const std::string& l : listens) {
        if (l.rfind("tcp:", 0) == 0) {
            const int fd = ListenTcp(l.substr(4));
            threads.emplace_back(ServeSocket, fd, options);
        } else if (l.rfind("unix:", 0) == 0) {
            const int fd = ListenUnix(l.substr(5));
            threads.emplace_back(ServeSocket, fd, options);
        } else if (l.rfind("pty:", 0) == 0) {
            threads.emplace_back(ServePty, l.substr(4), options);
        } else if (l.rfind("fd:", 0) == 0) {
            threads.emplace_back(ServeDescriptor,
                                 static_cast<int>(Number(l.substr(3), 0, 1 << 20, "descriptor")),
                                 options);
        } else {
            Usage("unknown listen form " + l);
        }
    }
    for (auto& t : threads)
        t.join();
    return 0;
}
