/*
 * Starts real nginx and vsftpd servers as child processes for tests, each with a configuration
 * file written into a fresh temporary folder and bound to a loopback port. Each peer constructor
 * finds the program, writes its configuration, then calls PeerProcess::Start, which forks, execs
 * and polls the port until it accepts; the destructor signals and reaps the same pid.
 * TestCertificates makes, through the openssl command line, the key and certificate files that
 * TlsNginxPeer names in its configuration, so it must be built first and its Made flag checked.
 * When a program is not installed or a certificate step failed, the peer has no process and
 * Running() reports false.
 */
#include "support/peers.h"

#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tumoli::test {
namespace {

// Makes one connection attempt to the loopback address of the chosen family; true only when
// connect succeeds, which here means something is listening on the port. The socket is closed
// whatever the outcome.
bool Accepts(uint16_t port, bool ipv6) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    bool ok = false;
    if (ipv6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons(port);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ::close(fd);
    return ok;
}

// Creates a uniquely named folder under /tmp and returns it with a trailing slash, so callers
// append file names directly (prefix + "nginx.conf"). mkdtemp creates it with mode 0700; the chmod
// to 0755 lets other users enter and read it.
std::string MakePrefix() {
    char tmpl[] = "/tmp/tumoli-peer-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    ::chmod(dir.c_str(), 0755);
    return dir + "/";
}

} // namespace

// Returns the first of four fixed folders, searched in this order, where `name` is executable by
// this process, as a full path that execve can use; empty when none has it. PATH is not consulted.
std::string FindProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Asks the process to stop with SIGTERM, then polls up to 200 times 10 ms, about two seconds, for
// it to exit; a process still alive after that gets SIGKILL and a blocking wait, so the child is
// reaped here. pid_ <= 0 means it was never started or Start already saw it exit.
PeerProcess::~PeerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

// Returns true once `port` accepts a connection over the given family. argv[0] must be a full
// path, since execve does not search PATH. The char pointers point into the strings of `argv`,
// which stay alive until the exec in the child.
bool PeerProcess::Start(const std::vector<std::string>& argv, uint16_t port, bool ipv6) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The peer ends with the test process even when a test crashes or times
    // out before its destructor runs: a parent-death signal, which needs a
    // fork of our own (posix_spawn cannot set it). The child calls only
    // async-signal-safe functions before exec.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, no signal would ever arrive, so the child leaves at
        // once; 127 is also its exit code when execve fails.
        if (::getppid() != parent) ::_exit(127);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    // Set before waiting, so Port() and Url() report it even when the wait fails.
    port_ = port;
    // Up to 500 probes 10 ms apart, about five seconds. A child that has already exited (a bad
    // configuration, a failed exec) is reaped here and pid_ set to -1, so Running() is false and
    // the destructor does nothing. On time-out pid_ stays set, so the destructor still stops the
    // process.
    for (int i = 0; i < 500; ++i) {
        if (Accepts(port, ipv6)) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// prefix_ is created in the initializer list even when nginx is not installed; in that case the
// constructor returns with no process started.
NginxPeer::NginxPeer(const std::string& root) : prefix_(MakePrefix()) {
    const std::string nginx = FindProgram("nginx");
    if (nginx.empty()) return;
    const uint16_t port = ClosedLoopbackPort();
    const std::string p = std::to_string(port);
    ::mkdir((prefix_ + "tmp").c_str(), 0755);
    // Under root, nginx runs its worker as an unprivileged user unless told otherwise, so the
    // worker stays root to read the test's files. Every path nginx writes (logs, pid, request temp
    // folders) lies under the prefix. The /chunked/ location passes the files through sub_filter
    // with text that matches nothing: the body is unchanged, but nginx drops its length and sends
    // it chunked.
    WriteFile(prefix_ + "nginx.conf",
              std::string(::geteuid() == 0 ? "user root;\n" : "") +
                  "worker_processes 1;\n"
                  "error_log " +
                  prefix_ +
                  "error.log;\n"
                  "pid " +
                  prefix_ +
                  "nginx.pid;\n"
                  "events { worker_connections 1024; }\n"
                  "http {\n"
                  "  access_log off;\n"
                  "  client_body_temp_path " +
                  prefix_ +
                  "tmp/body;\n"
                  "  proxy_temp_path " +
                  prefix_ +
                  "tmp/proxy;\n"
                  "  fastcgi_temp_path " +
                  prefix_ +
                  "tmp/fastcgi;\n"
                  "  uwsgi_temp_path " +
                  prefix_ +
                  "tmp/uwsgi;\n"
                  "  scgi_temp_path " +
                  prefix_ +
                  "tmp/scgi;\n"
                  "  default_type application/octet-stream;\n"
                  "  sendfile on;\n"
                  "  server {\n"
                  "    listen 127.0.0.1:" +
                  p +
                  ";\n"
                  "    root " +
                  root +
                  ";\n"
                  "    location /files/ { }\n"
                  "    location /chunked/ {\n"
                  "      alias " +
                  root +
                  "/files/;\n"
                  "      sub_filter_types *;\n"
                  "      sub_filter 'no-such-text-in-any-file' '';\n"
                  "    }\n"
                  "    location = /redirect { return 302 http://127.0.0.1:" +
                  p +
                  "/files/a.bin; }\n"
                  "  }\n"
                  "}\n");
    // `daemon off;` keeps nginx in the foreground, so the forked pid is the master itself and the
    // destructor's signal reaches it; -p makes relative paths resolve under the prefix.
    Start({nginx, "-p", prefix_, "-c", prefix_ + "nginx.conf", "-g", "daemon off;"}, port);
}

std::string NginxPeer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// The same ipv6 flag chooses the listen directives, the family Start probes with and, through
// ipv6_, the host Url writes.
VsftpdPeer::VsftpdPeer(const std::string& root, bool ipv6) : ipv6_(ipv6) {
    const std::string vsftpd = FindProgram("vsftpd");
    if (vsftpd.empty()) return;
    const std::string prefix = MakePrefix();
    ::mkdir((prefix + "empty").c_str(), 0755);
    const uint16_t port = ClosedLoopbackPort();
    const std::string listen = ipv6 ? "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n"
                                    : "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n";
    // background=NO keeps vsftpd in the foreground, so pid_ is the server itself. Anonymous login
    // is on and writing is off; both passive and active transfers are allowed, and
    // connect_from_port_20=NO keeps active transfers from needing a privileged source port.
    WriteFile(prefix + "vsftpd.conf", listen + "listen_port=" + std::to_string(port) +
                                          "\n"
                                          "background=NO\n"
                                          "anonymous_enable=YES\n"
                                          "no_anon_password=NO\n"
                                          "anon_root=" +
                                          root +
                                          "\n"
                                          "local_enable=NO\n"
                                          "write_enable=NO\n"
                                          "pasv_enable=YES\n"
                                          "port_enable=YES\n"
                                          "connect_from_port_20=NO\n"
                                          "seccomp_sandbox=NO\n"
                                          "secure_chroot_dir=" +
                                          prefix +
                                          "empty\n"
                                          "xferlog_enable=NO\n"
                                          "vsftpd_log_file=" +
                                          prefix +
                                          "vsftpd.log\n"
                                          "max_clients=200\n"
                                          "max_per_ip=200\n");
    ::chmod((prefix + "vsftpd.conf").c_str(), 0600);
    Start({vsftpd, prefix + "vsftpd.conf"}, port, ipv6);
}

// The IPv6 literal is bracketed, as URLs require; port_ is 0 when Start never ran.
std::string VsftpdPeer::Url(const std::string& path) const {
    return std::string(ipv6_ ? "ftp://[::1]:" : "ftp://127.0.0.1:") + std::to_string(port_) + path;
}

namespace {

// Runs an openssl command line; true when it succeeded.
bool OpenSsl(const std::string& dir, const std::string& arguments) {
    // The command runs through the shell inside `dir`, so file names in `arguments` are relative
    // to it; all output is thrown away, and only exit status 0 counts as success.
    const std::string command = "cd '" + dir + "' && openssl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

// Writes the extension files and a small database for `openssl ca`, then makes every key and
// certificate in one && chain: the first failing step ends it and Made stays false.
TestCertificates::TestCertificates(const std::string& dir) : dir_(dir + "/") {
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    const std::string goodNames = "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1";
    // x509 -req does not carry a request's extensions over, so the subject alternative names reach
    // good.pem and other.pem through these files and -extfile.
    WriteFile(dir_ + "good.ext", goodNames + "\n");
    WriteFile(dir_ + "other.ext", "subjectAltName=DNS:other.example\n");
    ::mkdir((dir_ + "db").c_str(), 0755);
    // `openssl ca` needs an index file, empty at first, and a starting serial.
    WriteFile(dir_ + "db/index.txt", "");
    WriteFile(dir_ + "db/serial", "01\n");
    // copy_extensions = copy carries the request's alternative names into the certificate `openssl
    // ca` signs; policy `any` asks only for a common name.
    WriteFile(dir_ + "ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = db/index.txt\n"
                               "serial = db/serial\nnew_certs_dir = db\ndefault_md = sha256\n"
                               "policy = any\ncopy_extensions = copy\nunique_subject = no\n"
                               "[any]\ncommonName = supplied\n");
    // The authority comes first because every later x509 and ca step signs with ca.key and ca.pem.
    // The expired certificate goes through `openssl ca` because it takes explicit -startdate and
    // -enddate.
    Made =
        OpenSsl(dir_, "req -x509 " + key +
                          " -keyout ca.key -out ca.pem -days 30 -subj '/CN=Tumoli Test CA'"
                          " -addext basicConstraints=critical,CA:TRUE"
                          " -addext keyUsage=critical,keyCertSign,cRLSign") &&
        OpenSsl(dir_, "req " + key + " -keyout good.key -out good.csr -subj /CN=localhost") &&
        OpenSsl(dir_, "x509 -req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                      " -out good.pem -days 30 -extfile good.ext") &&
        OpenSsl(dir_, "req " + key + " -keyout other.key -out other.csr -subj /CN=other.example") &&
        OpenSsl(dir_, "x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                      " -out other.pem -days 30 -extfile other.ext") &&
        // The authority signs a certificate whose time ran out years ago.
        OpenSsl(dir_, "req " + key +
                          " -keyout expired.key -out expired.csr -subj /CN=localhost"
                          " -addext " +
                          goodNames) &&
        OpenSsl(dir_, "ca -config ca.cnf -batch -cert ca.pem -keyfile ca.key -in expired.csr"
                      " -out expired.pem -startdate 20200101000000Z -enddate 20200201000000Z") &&
        OpenSsl(dir_, "req -x509 " + key +
                          " -keyout untrusted.key -out untrusted.pem -days 30 -subj /CN=localhost"
                          " -addext " +
                          goodNames);
    // Set whether or not the chain succeeded; callers check Made before using the files.
    Ca = dir_ + "ca.pem";
}

// Builds one nginx configuration with a server block per certificate kind, each on its own port.
// Returns with no process when nginx is not installed or the certificates were not made.
TlsNginxPeer::TlsNginxPeer(const std::string& root, const TestCertificates& certs)
    : prefix_(MakePrefix()) {
    const std::string nginx = FindProgram("nginx");
    if (nginx.empty() || !certs.Made) return;
    // ports_ is filled before any server text is written, because Url, used for the redirects
    // below, reads it through PortOf. Five kinds give five ports, and the good port is also bound
    // on [::1].
    for (const char* kind : {"plain", "good", "other", "expired", "untrusted"})
        ports_.emplace_back(kind, ClosedLoopbackPort());
    ::mkdir((prefix_ + "tmp").c_str(), 0755);
    std::string servers;
    for (const auto& [kind, port] : ports_) {
        const std::string p = std::to_string(port);
        const bool plain = kind == "plain";
        // Only the plain server listens without ssl; each other server names the <kind>.pem and
        // <kind>.key files TestCertificates wrote.
        servers += "  server {\n    listen 127.0.0.1:" + p + (plain ? "" : " ssl") + ";\n";
        if (kind == "good") servers += "    listen [::1]:" + p + " ssl;\n";
        if (!plain)
            servers += "    ssl_certificate " + certs.Cert(kind) + ";\n    ssl_certificate_key " +
                       certs.Key(kind) + ";\n";
        servers += "    root " + root +
                   ";\n    location /files/ { }\n"
                   "    location /chunked/ {\n      alias " +
                   root +
                   "/files/;\n"
                   "      sub_filter_types *;\n      sub_filter 'no-such-text-in-any-file' '';\n"
                   "    }\n";
        // The redirects cross schemes: plain sends /to-https to /files/a.bin on the good TLS port,
        // and each TLS server sends /to-http to the same path on the plain port.
        if (plain)
            servers +=
                "    location = /to-https { return 302 " + Url("good", "/files/a.bin") + "; }\n";
        else
            servers +=
                "    location = /to-http { return 302 " + Url("plain", "/files/a.bin") + "; }\n";
        servers += "  }\n";
    }
    // Same layout as NginxPeer's configuration, with TLS 1.2 and 1.3 as the only protocols
    // offered.
    WriteFile(prefix_ + "nginx.conf",
              std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\n" +
                  "error_log " + prefix_ + "error.log;\npid " + prefix_ + "nginx.pid;\n" +
                  "events { worker_connections 1024; }\nhttp {\n  access_log off;\n" +
                  "  client_body_temp_path " + prefix_ + "tmp/body;\n  proxy_temp_path " + prefix_ +
                  "tmp/proxy;\n  fastcgi_temp_path " + prefix_ +
                  "tmp/fastcgi;\n  uwsgi_temp_path " + prefix_ + "tmp/uwsgi;\n" +
                  "  scgi_temp_path " + prefix_ + "tmp/scgi;\n" +
                  "  default_type application/octet-stream;\n  sendfile on;\n" +
                  "  ssl_protocols TLSv1.2 TLSv1.3;\n" + servers + "}\n");
    // Only the plain port is probed, over IPv4 and without TLS; the other listeners come from the
    // same configuration.
    Start({nginx, "-p", prefix_, "-c", prefix_ + "nginx.conf", "-g", "daemon off;"},
          PortOf("plain"));
}

// Linear search over the kinds; 0 for a kind that was never added, which is every kind when the
// constructor returned early.
uint16_t TlsNginxPeer::PortOf(const std::string& kind) const {
    for (const auto& [k, port] : ports_)
        if (k == kind) return port;
    return 0;
}

// Every kind but "plain" gets https; an unknown kind yields port 0 in the URL.
std::string TlsNginxPeer::Url(const std::string& kind, const std::string& path) const {
    return std::string(kind == "plain" ? "http" : "https") +
           "://127.0.0.1:" + std::to_string(PortOf(kind)) + path;
}

} // namespace tumoli::test
