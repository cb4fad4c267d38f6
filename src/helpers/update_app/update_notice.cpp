#include "helpers/update_app/update_notice.h"

#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tumoli::helpers {

bool IsPackageManaged(const std::string& folder) {
    const std::string f = folder.back() == '/' ? folder : folder + "/";
    return f.rfind("/usr/", 0) == 0 && f.rfind("/usr/local/", 0) != 0;
}

UpdateNotice MakeUpdateNotice(const std::string& address, bool packageManaged) {
    std::string shown;
    for (char c : address)
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    UpdateNotice n;
    n.Title = "Tumoli 更新";
    if (packageManaged) {
        n.Text = "Tumoli 有新版本了。\n\n本机的 Tumoli 由系统的软件包管理器安装，请用它来更新"
                 "（例如：sudo apt update && sudo apt upgrade）。\n\n新版本的说明：" +
                 shown;
        return n;
    }
    n.Text = "Tumoli 有新版本了。\n\n新版本在：" + shown;
    if (platform::IsWebAddress(address)) {
        n.OfferBrowser = true;
        n.Text += "\n\n现在用浏览器打开这个地址吗？";
    }
    return n;
}

bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return true;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int rc;
        while ((rc = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
        }
        ::close(fd);
        return rc > 0;
    }
    if (errno == ESRCH) return true;
    // A kernel without process descriptors: look now and then.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (::kill(pid, 0) == 0 || errno == EPERM) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace tumoli::helpers
