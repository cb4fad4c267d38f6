// The least work this machine can do to fetch the same bytes: the floor the
// download bench sets beside our engine and curl. No events, no progress, no
// checks beyond the length; blocking sockets, one thread per download.
//
//   floor_fetch URL OUT                 http://, https:// or ftp:// (passive)
//   floor_fetch --parallel N URL OUT    N at once; "%d" in OUT becomes the index
//
// Plain bodies go socket -> pipe -> OUT with splice(2), never through user
// memory; https bodies are read with OpenSSL into one reused buffer and
// written with write(2).

#include "parallel_args.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> failures{0};

struct Url {
    std::string scheme, host, path;
    int port = 0;
};

Url Split(const std::string& url) {
    Url u;
    const size_t colon = url.find("://");
    u.scheme = url.substr(0, colon);
    const size_t hostStart = colon + 3, slash = url.find('/', hostStart);
    const std::string authority = url.substr(hostStart, slash - hostStart);
    const size_t portAt = authority.rfind(':');
    u.host = authority.substr(0, portAt);
    u.port = portAt == std::string::npos ? (u.scheme == "https" ? 443
                                            : u.scheme == "ftp" ? 21
                                                                : 80)
                                         : std::atoi(authority.c_str() + portAt + 1);
    u.path = slash == std::string::npos ? "/" : url.substr(slash);
    return u;
}

int Connect(const std::string& host, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (s < 0 || ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    return s;
}

bool SendAll(int s, const std::string& text) {
    return ::send(s, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

bool WriteAll(int fd, const char* p, size_t n) {
    for (ssize_t w; n > 0; p += w, n -= static_cast<size_t>(w))
        if ((w = ::write(fd, p, n)) <= 0) return false;
    return true;
}

// Moves `length` bytes (or up to the end when negative) from the socket to
// the file through a pipe, with no copy into this process.
bool SpliceBody(int s, int out, long long length) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
    (void)::fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20);
    bool ok = true;
    while (length != 0) {
        const size_t want =
            length < 0 || length > (1 << 20) ? 1 << 20 : static_cast<size_t>(length);
        const ssize_t in = ::splice(s, nullptr, pipe[1], nullptr, want, SPLICE_F_MOVE);
        if (in <= 0) {
            ok = in == 0 && length < 0;
            break;
        }
        for (ssize_t left = in; left > 0;) {
            const ssize_t moved =
                ::splice(pipe[0], nullptr, out, nullptr, static_cast<size_t>(left), SPLICE_F_MOVE);
            if (moved <= 0) return false;
            left -= moved;
        }
        if (length > 0) length -= in;
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    return ok;
}

// Reads until the blank line; returns the head and leaves what followed it in `rest`.
std::string ReadHead(int s, SSL* ssl, std::string& rest) {
    std::string got;
    char buffer[16384];
    size_t end;
    while ((end = got.find("\r\n\r\n")) == std::string::npos) {
        const int n = ssl ? SSL_read(ssl, buffer, sizeof buffer)
                          : static_cast<int>(::recv(s, buffer, sizeof buffer, 0));
        if (n <= 0) return {};
        got.append(buffer, static_cast<size_t>(n));
    }
    rest = got.substr(end + 4);
    return got.substr(0, end + 4);
}

long long ContentLength(const std::string& head) {
    const size_t at = head.find("\r\nContent-Length:");
    return at == std::string::npos ? -1 : std::atoll(head.c_str() + at + 17);
}

// The request our engine sends by default (its headers in its order, the
// cookie of a day), so the server does the same work.
std::string Get(const Url& u) {
    return "GET " + u.path + " HTTP/1.1\r\nHost: " + u.host + ":" + std::to_string(u.port) +
           "\r\nCookie: iscookies=0; hnol%5Fdate=2026%2D12%2D14\r\nAccept: */*\r\n" +
           "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n" +
           "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: Keep-Alive\r\n\r\n";
}

bool FetchHttp(const Url& u, int out) {
    const int s = Connect(u.host, u.port);
    std::string rest;
    if (s < 0 || !SendAll(s, Get(u))) return false;
    const long long length = ContentLength(ReadHead(s, nullptr, rest));
    const bool ok = length >= 0 && WriteAll(out, rest.data(), rest.size()) &&
                    SpliceBody(s, out, length - static_cast<long long>(rest.size()));
    ::close(s);
    return ok;
}

bool FetchHttps(const Url& u, int out) {
    static SSL_CTX* ctx = [] {
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_default_verify_paths(c); // SSL_CERT_FILE names the bench's authority
        SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_read_ahead(c, 1);
        return c;
    }();
    const int s = Connect(u.host, u.port);
    if (s < 0) return false;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, s);
    SSL_set1_host(ssl, u.host.c_str());
    const std::string request = Get(u);
    std::string rest;
    bool ok = SSL_connect(ssl) == 1 &&
              SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0;
    long long length = ok ? ContentLength(ReadHead(s, ssl, rest)) : -1;
    ok = length >= 0 && WriteAll(out, rest.data(), rest.size());
    length -= static_cast<long long>(rest.size());
    std::vector<char> buffer(128 * 1024);
    while (ok && length > 0) {
        size_t filled = 0, n = 0;
        while (filled < buffer.size() && static_cast<long long>(filled) < length &&
               SSL_read_ex(ssl, buffer.data() + filled, buffer.size() - filled, &n) == 1)
            filled += n;
        ok = filled > 0 && WriteAll(out, buffer.data(), filled);
        length -= static_cast<long long>(filled);
    }
    SSL_free(ssl);
    ::close(s);
    return ok;
}

// One FTP reply (multi-line ones included); its text.
std::string Reply(int s) {
    std::string text;
    char c;
    for (;;) {
        std::string line;
        while (::recv(s, &c, 1, 0) == 1 && c != '\n')
            line += c;
        text += line + "\n";
        if (line.size() < 4 || line[3] != '-') return text;
    }
}

bool FetchFtp(const Url& u, int out) {
    const int s = Connect(u.host, u.port);
    if (s < 0) return false;
    std::string pasv;
    bool ok = Reply(s)[0] == '2';
    for (const char* command : {"USER anonymous\r\n", "PASS floor@\r\n", "TYPE I\r\n", "PASV\r\n"})
        ok = ok && SendAll(s, command) && (pasv = Reply(s))[0] != '5';
    int h[6] = {};
    const size_t open = pasv.find('(');
    ok = ok && open != std::string::npos &&
         std::sscanf(pasv.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h[0], &h[1], &h[2], &h[3], &h[4],
                     &h[5]) == 6;
    const int data = ok ? Connect(std::to_string(h[0]) + "." + std::to_string(h[1]) + "." +
                                      std::to_string(h[2]) + "." + std::to_string(h[3]),
                                  h[4] * 256 + h[5])
                        : -1;
    ok = data >= 0 && SendAll(s, "RETR " + u.path + "\r\n") && Reply(s)[0] == '1' &&
         SpliceBody(data, out, -1);
    if (data >= 0) ::close(data);
    ok = ok && Reply(s)[0] == '2';
    ::close(s);
    return ok;
}

void FetchOne(const std::string& url, const std::string& target) {
    const Url u = Split(url);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = out >= 0 && (u.scheme == "http"    ? FetchHttp(u, out)
                                 : u.scheme == "https" ? FetchHttps(u, out)
                                 : u.scheme == "ftp"   ? FetchFtp(u, out)
                                                       : false);
    if (out >= 0) ::close(out);
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", url.c_str());
        ++failures;
    }
}

} // namespace

int main(int argc, char** argv) {
    const auto args = ParseParallelArgs(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: floor_fetch [--parallel N] URL OUT\n");
        return 2;
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < args->Parallel; ++i)
        threads.emplace_back(FetchOne, args->Address,
                             args->Parallel == 1 ? args->Target : WithIndex(args->Target, i));
    for (auto& t : threads)
        t.join();
    return failures ? 1 : 0;
}
