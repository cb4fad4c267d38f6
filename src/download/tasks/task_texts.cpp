/*
 * Formats sizes and percentages for task rows by integer division, cutting rather than rounding.
 */
#include "download/tasks/task_texts.h"

namespace tumoli::download {

std::string TaskSizeText(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    const bool mega = bytes > 1000000;
    const int64_t unit = mega ? 1000000 : 1000;
    const int64_t whole = bytes / unit;
    // For 2,512,345: mega, whole 2, and 512,345 / 100,000 gives tenth 5, so "2.5M". Exactly
    // 1,000,000 is not above the limit and gives "1000K".
    const int64_t tenth = (bytes % unit) / (unit / 10);
    std::string text = std::to_string(whole);
    if (tenth != 0) text += "." + std::to_string(tenth);
    return text + (mega ? "M" : "K");
}

std::string PercentText(int64_t progress, int64_t length) {
    if (length <= 0) return {};
    if (progress < 0) progress = 0;
    // Progress never exceeds a few terabytes, so × 100 stays far inside 64 bits.
    return std::to_string(progress * 100 / length) + "%";
}

} // namespace tumoli::download
