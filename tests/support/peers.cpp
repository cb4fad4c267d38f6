#include "support/peers.h"

#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tumoli::test {
namespace {

bool Accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

std::string MakePrefix() {
    char tmpl[] = "/tmp/tumoli-peer-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    ::chmod(dir.c_str(), 0755);
    return dir + "/";
}

} // namespace

std::string FindProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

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

bool PeerProcess::Start(const std::vector<std::string>& argv, uint16_t port) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        pid_ = -1;
        return false;
    }
    port_ = port;
    for (int i = 0; i < 500; ++i) {
        if (Accepts(port)) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

NginxPeer::NginxPeer(const std::string& root) : prefix_(MakePrefix()) {
    const std::string nginx = FindProgram("nginx");
    if (nginx.empty()) return;
    const uint16_t port = ClosedLoopbackPort();
    const std::string p = std::to_string(port);
    ::mkdir((prefix_ + "tmp").c_str(), 0755);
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
    Start({nginx, "-p", prefix_, "-c", prefix_ + "nginx.conf", "-g", "daemon off;"}, port);
}

std::string NginxPeer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

VsftpdPeer::VsftpdPeer(const std::string& root) {
    const std::string vsftpd = FindProgram("vsftpd");
    if (vsftpd.empty()) return;
    const std::string prefix = MakePrefix();
    ::mkdir((prefix + "empty").c_str(), 0755);
    const uint16_t port = ClosedLoopbackPort();
    WriteFile(prefix + "vsftpd.conf", "listen=YES\n"
                                      "listen_ipv6=NO\n"
                                      "listen_address=127.0.0.1\n"
                                      "listen_port=" +
                                          std::to_string(port) +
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
    Start({vsftpd, prefix + "vsftpd.conf"}, port);
}

std::string VsftpdPeer::Url(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace tumoli::test
