/*
 * Passes one text from a second program instance to a running one over a Unix stream socket in a
 * per-user folder. InstanceSocketPath makes the folder private and names the socket.
 * InstanceServer binds and listens there, replacing a socket left by a crashed instance, and
 * AcceptOne takes one connection, reads a zero-terminated text from a same-user peer and answers
 * with one byte. SendToInstance is the sending side: it sends the text with a trailing zero and
 * waits for that byte.
 */
#include "platform/instance_channel.h"

#include "platform/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tumoli::platform {
namespace {

// The hand-over is one short text; a longer one is not ours.
constexpr size_t kMaxText = 64 * 1024;
// The longest AcceptOne waits for each further piece of a sender's text.
constexpr int kPeerTimeoutMs = 5000;

bool PrivateFolder(const std::string& dir) {
    // The parent folder is created first. mkdir's result is not checked because the folder may
    // already exist; lstat then decides.
    ForceDirectories(ExtractFileDir(dir));
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place, or a folder owned by
    // another user, is rejected.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // A folder others can reach is narrowed to 0700 instead of refused.
    return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& sa) {
    sa = {};
    sa.sun_family = AF_UNIX;
    // sun_path must keep room for a terminating zero, so a path of its full size or longer is
    // rejected.
    if (path.size() >= sizeof sa.sun_path) return false;
    path.copy(sa.sun_path, path.size());
    return true;
}

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    // A timeout, an error or an interruption all give false.
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

std::string InstanceSocketPath(const std::string& name) {
    std::string dir;
    // Only an absolute XDG_RUNTIME_DIR is used; otherwise the folder is named by user id under
    // /tmp, e.g. "/tmp/tumoli-1000".
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        dir = runtime;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        dir += "/tumoli";
    } else
        dir = "/tmp/tumoli-" + std::to_string(::getuid());
    // An empty path means the folder could not be made private; the server and the sender both
    // refuse an empty path.
    if (!PrivateFolder(dir)) return {};
    return dir + "/" + name;
}

InstanceServer::InstanceServer(const std::string& path) : path_(path) {
    sockaddr_un sa{};
    if (path.empty() || !FillAddress(path, sa)) return;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Someone answers there: another instance runs. Nobody: a crash left
        // the socket behind, and it is replaced.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Any connect failure counts as nobody answering, and the file is then unlinked and bound
        // again.
        const bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(probe);
        if (alive || ::unlink(path.c_str()) != 0 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd_);
            // An fd_ of -1 marks a server that owns no socket, so the destructor neither closes
            // nor unlinks anything.
            fd_ = -1;
            return;
        }
    }
    if (::listen(fd_, 8) != 0) {
        ::close(fd_);
        ::unlink(path.c_str());
        fd_ = -1;
    }
}

InstanceServer::~InstanceServer() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

bool InstanceServer::AcceptOne(const std::function<void(const std::string&)>& store) {
    // The listening socket is non-blocking, so with no connection waiting accept4 fails and
    // AcceptOne returns false.
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return false;
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool sameUser =
        ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    if (sameUser) {
        std::string text;
        char buf[4096];
        bool complete = false;
        // Reading stops at the first zero byte, at the size limit, when no data arrives within
        // kPeerTimeoutMs, or when the peer closes. Only a text ended by a zero is stored, and any
        // bytes after that zero are dropped.
        while (!complete && text.size() < kMaxText && WaitFor(peer, POLLIN, kPeerTimeoutMs)) {
            const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            const auto zero = text.find('\0');
            if (zero != std::string::npos) {
                text.resize(zero);
                complete = true;
            }
        }
        if (complete) store(text);
    }
    // The answer tells the sender the text was taken (or refused).
    const char done = sameUser ? 1 : 0;
    [[maybe_unused]] const auto n = ::send(peer, &done, 1, MSG_NOSIGNAL);
    ::close(peer);
    // True means a connection was handled, whether or not a text was stored.
    return true;
}

bool SendToInstance(const std::string& path, const std::string& text, int timeoutMs) {
    sockaddr_un sa{};
    if (path.empty() || !FillAddress(path, sa)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    // The zero byte tells AcceptOne where the text ends.
    std::string data = text;
    data += '\0';
    size_t off = 0;
    while (ok && off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            ok = false;
        else
            off += static_cast<size_t>(n);
    }
    char answer = 0;
    // Success needs a one-byte answer from the receiver within timeoutMs after every byte has been
    // sent.
    ok = ok && WaitFor(fd, POLLIN, timeoutMs) && ::recv(fd, &answer, 1, 0) == 1;
    ::close(fd);
    return ok;
}

} // namespace tumoli::platform
