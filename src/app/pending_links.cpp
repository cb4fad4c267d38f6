/*
 * Strips the "1" before a handed-over "1kestdown:" text. A lone "1" or any other text is kept
 * unchanged.
 */
#include "app/pending_links.h"

#include "platform/text_case.h"

namespace tumoli::app {

std::string LinkFromHandOver(std::string_view text) {
    if (text.size() > 1 && text[0] == '1' && platform::SameText(text.substr(1, 9), "kestdown:"))
        text.remove_prefix(1);
    return std::string(text);
}

} // namespace tumoli::app
