#pragma once
// What UpdateApp tells the user, and how it asks the program that started it
// to end. It installs nothing: without a signing key there is no way to
// trust a downloaded program, so it only points the user to the new version
// and, when the user wants to install it now, closes Tumoli.

#include <optional>
#include <string>
#include <sys/types.h>

namespace tumoli::helpers {

// A program under /usr (but not /usr/local) came from the package manager,
// which is then the way to update it.
bool IsPackageManaged(const std::string& folder);

struct UpdateNotice {
    std::string Title;
    std::string Text;
    bool OfferBrowser = false; // ask whether to open the address
};

// The address is shown as text with control characters replaced; the
// browser is offered only for an http or https address outside a package
// managed install.
UpdateNotice MakeUpdateNotice(const std::string& address, bool packageManaged);

// Asked after the notice: Tumoli keeps running unless the user says yes.
inline constexpr const char* kCloseQuestion =
    "现在关闭 Tumoli 吗？\n\n安装新版本之前请先关闭它；选“否”，Tumoli 照常运行。";

// The program that started this helper, held by a process descriptor so a
// request to end can never reach another process that took its number.
class StartingProgram {
public:
    // `pid` as the program named it; taken only while it is this process's
    // parent.
    explicit StartingProgram(pid_t pid);
    ~StartingProgram();
    StartingProgram(const StartingProgram&) = delete;
    StartingProgram& operator=(const StartingProgram&) = delete;

    bool Known() const { return fd_ >= 0; }
    // Asks it to end as the session's end does (SIGTERM): it saves its
    // lists and settings first. False when it is not known or gone.
    bool AskToEnd();

private:
    int fd_ = -1;
};

} // namespace tumoli::helpers
