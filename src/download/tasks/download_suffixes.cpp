/*
 * Tests a text's end against the suffix table, and cuts a name after the last four-character table
 * type found when scanning from its end.
 */
#include "download/tasks/download_suffixes.h"

#include "platform/text_case.h"

namespace tumoli::download {

bool EndsWithDownloadSuffix(std::string_view text) {
    const std::string lower = platform::LowerCaseAscii(text);
    for (std::string_view suffix : kDownloadSuffixes)
        if (lower.size() >= suffix.size() &&
            lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

CutName CutAtKnownType(std::string_view name) {
    if (name.size() >= 4) {
        // The index is decremented before use, so the first window is the last four bytes: for the
        // 13-byte "game.jar?id=7" the starts run from 9 down to 4.
        for (size_t at = name.size() - 4 + 1; at-- > 0;) {
            const std::string_view window = name.substr(at, 4);
            for (std::string_view type : kDownloadSuffixes)
                if (type.size() == 4 && platform::SameText(window, type))
                    return {std::string(name.substr(0, at + 4)), std::string(window)};
        }
    }
    return {std::string(name), {}};
}

} // namespace tumoli::download
