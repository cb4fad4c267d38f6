/*
 * Builds a local file name from a requested name or a URL's last segment, cut at a known type. A
 * name that fails the character or component checks becomes the local time of day plus the type,
 * and NumberedName keeps numbered variants within the same byte limit.
 */
#include "download/tasks/file_naming.h"

#include "download/tasks/download_suffixes.h"

namespace tumoli::download {

namespace {
constexpr size_t kMaxNameBytes = 255;
} // namespace

std::string UrlFileName(std::string_view url) {
    const auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

bool HasForbiddenNameChar(std::string_view name) {
    return name.find_first_of("?/\\:*\"<>|") != std::string_view::npos;
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string TimeOfDayName(std::time_t when) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H-%M-%S", &tm);
    return buf;
}

std::string TaskFileName(std::string_view requested, std::string_view url, std::time_t now) {
    const std::string source = requested.empty() ? UrlFileName(url) : std::string(requested);
    CutName cut = CutAtKnownType(source);
    // The type comes from the table, so it is safe to keep whatever the name.
    if (HasForbiddenNameChar(cut.Name) || !IsSafeFileName(cut.Name))
        return TimeOfDayName(now) + cut.Extension;
    // Only a name without any "." gets the type added; with no type found the extension is empty
    // and nothing is added.
    if (cut.Name.find('.') == std::string::npos) cut.Name += cut.Extension;
    return cut.Name;
}

std::string NumberedName(std::string_view name, int n) {
    auto dot = name.rfind('.');
    // A lone leading dot, as in ".cfg", counts as no extension, so the number goes at the end:
    // ".cfg(3)".
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    const std::string number = "(" + std::to_string(n) + ")";
    std::string_view stem = name.substr(0, dot);
    const std::string_view ext = name.substr(dot);
    // The stem gives way so the name stays within the limit, never cutting a
    // UTF-8 character in two.
    while (!stem.empty() && stem.size() + number.size() + ext.size() > kMaxNameBytes) {
        // UTF-8 continuation bytes go first and the lead byte below follows, so each pass removes
        // one whole character; the outer loop also stops once the stem is empty.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.remove_suffix(1);
        if (!stem.empty()) stem.remove_suffix(1);
    }
    return std::string(stem) + number + std::string(ext);
}

} // namespace tumoli::download
