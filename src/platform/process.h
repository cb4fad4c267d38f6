#pragma once
// Starting other programs the way the system started them through the
// desktop: never through a shell, each argument passed on its own, so no
// text from outside can turn into a command.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tumoli::platform {

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Starts `program` (searched on PATH only when it has no "/") with `args`
// after the program name, in a session of its own so it outlives us and our
// terminal.
// Variables in `env` are added to (or replace those of) our environment.
// True once the program is running; false when it could not be executed
// (missing, not executable). The child is reaped in the background.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const EnvironmentAdditions& env = {});

// Starts the program `name` in `folder` as StartDetached does, never looked
// up on PATH (an empty folder gives false).
bool StartFromFolder(const std::string& folder, const std::string& name,
                     const std::vector<std::string>& args, const EnvironmentAdditions& env = {});

// Runs `program` (searched on PATH when it has no "/") with `args` and waits
// for it. Its exit status, or nothing when it could not be run or was killed.
std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& args);

// True for an address the desktop's browser may be given: "http://" or
// "https://" (any letter case) followed by a host, and no blanks or
// control characters anywhere.
bool IsWebAddress(std::string_view address);

// Hands a web address to the desktop's default browser (xdg-open, without a
// shell, not waited for: it may run the browser in the foreground). Other
// addresses are refused: false.
bool OpenInBrowser(const std::string& address);

} // namespace tumoli::platform
