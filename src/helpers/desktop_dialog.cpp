/*
 * Shows questions and messages in a zenity window when a display variable is set, and otherwise on
 * the terminal. Zenity gives back a status only for 0 or 1. Without one, AskYesNo reads a line
 * from standard input, or returns NoOneToAsk when standard input is not a terminal.
 */
#include "helpers/desktop_dialog.h"

#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace tumoli::helpers {
namespace {

// An empty DISPLAY counts as unset, so one of the two variables must hold text.
bool HaveDesktop() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// zenity's exit status: 0 yes/OK, 1 no/closed; nothing when it is missing or
// could not open a window.
std::optional<int> Zenity(const std::string& kind, const std::string& title,
                          const std::string& text) {
    if (!HaveDesktop()) return std::nullopt;
    const auto rc =
        platform::RunAndWait("zenity", {kind, "--no-markup", "--title=" + title, "--text=" + text});
    // Any other status is not a yes or a no, so the caller falls back to the terminal.
    if (!rc || (*rc != 0 && *rc != 1)) return std::nullopt;
    return rc;
}

} // namespace

Reply AskYesNo(const std::string& title, const std::string& text) {
    if (const auto rc = Zenity("--question", title, text)) return *rc == 0 ? Reply::Yes : Reply::No;
    if (!::isatty(STDIN_FILENO)) {
        std::cerr << title << "\n" << text << std::endl;
        return Reply::NoOneToAsk;
    }
    std::cerr << title << "\n" << text << " [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only a line that begins with y or Y counts as yes; an empty line is no.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? Reply::Yes : Reply::No;
}

void Tell(const std::string& title, const std::string& text, bool warning) {
    std::cout << text << std::endl;
    Zenity(warning ? "--warning" : "--info", title, text);
}

std::string OwnFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    // A program at the root, such as /prog, gives "/" rather than an empty folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace tumoli::helpers
