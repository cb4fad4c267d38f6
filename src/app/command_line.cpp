/*
 * Reads the argument list into a link and an update switch, and wraps and unwraps the text passed
 * between instances with a leading "1".
 */
#include "app/command_line.h"

namespace tumoli::app {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    // No arguments keeps the defaults: no link, and the update check stays on.
    if (args.size() == 1) {
        if (!args[0].empty() && args[0][0] == '1') c.Link = args[0].substr(1);
    } else if (args.size() == 2) {
        c.CheckForUpdate = false;
    } else if (args.size() >= 3) {
        std::string joined;
        for (size_t i = 0; i < args.size(); ++i)
            joined += (i ? " " : "") + args[i];
        // ["1kestdown:btext", "a", "b"] joins to "1kestdown:btext a b", giving the link
        // "kestdown:btext a b".
        if (joined[0] == '1') c.Link = joined.substr(1);
    }
    return c;
}

std::optional<std::string> HandOverText(const std::vector<std::string>& args) {
    if (args.size() != 1) return std::nullopt;
    // ReceivedLink strips this "1" again, so a single argument makes the round trip unchanged.
    return "1" + args[0];
}

std::optional<std::string> ReceivedLink(const std::string& text) {
    if (text.empty() || text[0] != '1') return std::nullopt;
    return text.substr(1);
}

} // namespace tumoli::app
