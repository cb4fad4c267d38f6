#pragma once
// What the program makes of its arguments, and the text a second start hands
// to the running instance.

#include <optional>
#include <string>
#include <vector>

namespace tumoli::app {

struct CommandLine {
    std::optional<std::string> Link; // a command link to handle (after the leading "1")
    bool CheckForUpdate = true;
};

// `args` are the arguments after the program path:
// one argument starting with "1" carries a link; one other argument is
// ignored; exactly two switch the update check off; three or more are joined
// with blanks and carry a link when the joined text starts with "1".
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// What a second start sends: "1" + argument 1, only when there is exactly one
// argument.
std::optional<std::string> HandOverText(const std::vector<std::string>& args);

// What the running instance takes from a hand-over: the text after a leading
// "1"; nothing for any other text.
std::optional<std::string> ReceivedLink(const std::string& text);

} // namespace tumoli::app
