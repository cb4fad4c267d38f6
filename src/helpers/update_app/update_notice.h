#pragma once
// What UpdateApp tells the user, and how it waits for the program it
// replaces to end. It installs nothing: without a signing key there is no
// way to trust a downloaded program, so it only points the user to the new
// version.

#include <chrono>
#include <string>
#include <sys/types.h>

namespace tumoli::helpers {

// The program it restarts, in its own folder, and the two arguments that
// keep the restarted program from checking for an update again.
inline constexpr const char* kProgramFile = "tumoli";
inline constexpr const char* kRestartArguments[2] = {"--from-updater", "--no-update-check"};
// The notice comes after about this long even when the program is still
// busy ending...
inline constexpr auto kWaitForProgram = std::chrono::seconds(10);
// ...but the restart waits for it to end: a shutdown whose usage report
// times out takes longer, and a second instance would only hand its
// arguments to the one that is going away.
inline constexpr auto kWaitForShutdown = std::chrono::minutes(3);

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

// Waits until process `pid` has ended, at most `limit`. True when it ended.
bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit);

} // namespace tumoli::helpers
