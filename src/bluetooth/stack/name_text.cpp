/*
 * Implements name_text.h's conversions. Code-page and UTF-16 work is delegated to the platform.
 * UTF-8 is walked one code point at a time with NextCodePoint, which advances the index and yields
 * U+FFFD for bytes it cannot decode.
 */
#include "bluetooth/stack/name_text.h"

#include "platform/code_page.h"
#include "platform/unicode_text.h"

#include <cstdint>

namespace tumoli::bluetooth {
namespace {

using platform::AppendUtf8;
using platform::NextCodePoint;
constexpr uint32_t kReplacement = platform::kReplacementCharacter;

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t at = i;
        // U+FFFD comes both from bad bytes and from a real encoded U+FFFD; only the latter
        // consumes exactly EF BF BD.
        if (NextCodePoint(s, i) == kReplacement && s.substr(at, i - at) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

} // namespace

std::string AnsiText(std::string_view bytes) {
    // The bytes are decoded as GBK whatever the machine's code page.
    return platform::GbkToUtf8(bytes);
}

std::string Utf8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size())
        AppendUtf8(out, NextCodePoint(bytes, i));
    return out;
}

std::string Utf16Text(std::u16string_view units) {
    return platform::Utf16ToUtf8(units);
}

std::string Utf16LeText(std::string_view bytes) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                              static_cast<uint8_t>(bytes[i + 1]) << 8));
    return Utf16Text(units);
}

std::string Utf8OrAnsiText(std::string_view bytes) {
    // The text is kept or re-read as a whole, never mixed.
    return ValidUtf8(bytes) ? std::string(bytes) : AnsiText(bytes);
}

std::string CleanName(std::string s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const uint32_t cp = NextCodePoint(s, i);
        // Each C0 code, DEL or C1 code becomes one space: "A\tB" gives "A B".
        const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
        AppendUtf8(out, control ? ' ' : cp);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    return platform::Utf8ToUtf16(utf8);
}

std::string Utf8Prefix(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80)
        --end;
    return std::string(s.substr(0, end));
}

} // namespace tumoli::bluetooth
