/*
 * Builds the update notice and holds the starting program through a pidfd. MakeUpdateNotice picks
 * its text from IsPackageManaged's answer. StartingProgram keeps a descriptor only when the given
 * number is this process's parent, and AskToEnd signals through that descriptor.
 */
#include "helpers/update_app/update_notice.h"

#include "platform/process.h"

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace tumoli::helpers {

bool IsPackageManaged(const std::string& folder) {
    // The added slash makes /usr itself match: "/usr/bin" is managed, "/usr/local/bin" is not.
    const std::string f = folder.back() == '/' ? folder : folder + "/";
    return f.rfind("/usr/", 0) == 0 && f.rfind("/usr/local/", 0) != 0;
}

UpdateNotice MakeUpdateNotice(const std::string& address, bool packageManaged) {
    std::string shown;
    // Bytes from 0x80 up stay, so UTF-8 text passes unchanged; only ASCII control bytes become
    // '?'.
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

StartingProgram::StartingProgram(pid_t pid) {
    if (pid <= 0 || ::getppid() != pid) return;
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Still the parent once the descriptor is held: it is the very process.
    if (fd_ >= 0 && ::getppid() != pid) {
        ::close(fd_);
        fd_ = -1;
    }
}

StartingProgram::~StartingProgram() {
    if (fd_ >= 0) ::close(fd_);
}

bool StartingProgram::AskToEnd() {
    return fd_ >= 0 && ::syscall(SYS_pidfd_send_signal, fd_, SIGTERM, nullptr, 0) == 0;
}

} // namespace tumoli::helpers
