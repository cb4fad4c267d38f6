/*
 * Stores a resume mark as three lines of text in a named attribute on the partial file. Reading
 * parses it back strictly, and ResumeOffset checks it against the address and the file's size to
 * choose where a re-download starts.
 */
#include "download/tasks/partial_mark.h"

#include "platform/file_attribute.h"

#include <charconv>

namespace tumoli::download {

namespace {
constexpr const char* kAttribute = "tumoli.resume";

// Empty text fails too, so a parsed mark always has a non-empty address and validator.
bool Clean(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return !text.empty();
}
} // namespace

std::string FormatPartialMark(const PartialMark& m) {
    return std::to_string(m.Length) + "\n" + m.Url + "\n" + m.Validator;
}

std::optional<PartialMark> ParsePartialMark(std::string_view text) {
    const auto first = text.find('\n');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find('\n', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    PartialMark m;
    const std::string_view length = text.substr(0, first);
    const auto r = std::from_chars(length.data(), length.data() + length.size(), m.Length);
    // The whole first line must be the number: " 5", "5x" or "0" give nothing.
    if (r.ec != std::errc() || r.ptr != length.data() + length.size() || m.Length <= 0)
        return std::nullopt;
    m.Url = std::string(text.substr(first + 1, second - first - 1));
    // The validator is everything after the second LF, so any further LF stays in it and Clean
    // rejects it.
    m.Validator = std::string(text.substr(second + 1));
    if (!Clean(m.Url) || !Clean(m.Validator)) return std::nullopt;
    return m;
}

bool WritePartialMark(const std::string& file, const PartialMark& mark) {
    return platform::SetFileAttribute(file, kAttribute, FormatPartialMark(mark));
}

std::optional<PartialMark> ReadPartialMark(const std::string& file) {
    const auto text = platform::GetFileAttribute(file, kAttribute);
    if (!text) return std::nullopt;
    return ParsePartialMark(*text);
}

void ClearPartialMark(const std::string& file) {
    platform::RemoveFileAttribute(file, kAttribute);
}

int64_t ResumeOffset(const std::optional<PartialMark>& mark, std::string_view url,
                     int64_t sizeOnDisk) {
    // With Length 1000, 400 bytes on disk resume at 400 and 1000 bytes give 1000; 1200 bytes, 0
    // bytes or another address start from 0.
    if (!mark || mark->Url != url || sizeOnDisk <= 0 || sizeOnDisk > mark->Length) return 0;
    return sizeOnDisk;
}

} // namespace tumoli::download
