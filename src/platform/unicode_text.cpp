/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: NextCodePoint decodes one UTF-8
 * sequence and AppendUtf8 encodes one, and the two string converters loop over them, splitting or
 * joining surrogate pairs on the UTF-16 side. PutUtf16Field and Utf16FieldToUtf8 wrap the
 * converters for fixed-size, zero-terminated UTF-16 buffers. Malformed input is never rejected;
 * each bad sequence or lone surrogate turns into U+FFFD.
 */
#include "platform/unicode_text.h"

#include <algorithm>

namespace tumoli::platform {

// The caller must ensure i < s.size(): the first byte is read unchecked.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<uint8_t>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra;
    uint32_t cp, min;
    // Example: "é" is C3 A9, so extra is 1 and cp starts at 0x03; the loop then gives (0x03 << 6)
    // | 0x29 = 0xE9.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte (0x80–0xBF) or a byte from 0xF8 up lands here, and only that
        // one byte is consumed.
        return kReplacementCharacter;
    }
    for (int k = 0; k < extra; ++k) {
        // A truncated sequence stops before the offending byte, so that byte is decoded afresh on
        // the next call.
        if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80)
            return kReplacementCharacter;
        cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
    }
    // Overlong forms fail the min test: C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacementCharacter;
    return cp;
}

// There is no range check here; values from 0x10000 up always take four bytes.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        const uint32_t cp = NextCodePoint(s, i);
        // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D and the low
        // unit 0xDE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view u) {
    std::string out;
    for (size_t i = 0; i < u.size(); ++i) {
        uint32_t c = u[i];
        // Units are joined only when a high surrogate is directly followed by a low one; any other
        // surrogate is unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

void PutUtf16Field(char16_t* field, size_t units, std::string_view utf8) {
    // A zero-sized field is left untouched, without even a terminator.
    if (units == 0) return;
    const std::u16string u = Utf8ToUtf16(utf8);
    // One unit is held back for the terminating zero. With units 4 and a high surrogate at u[2], n
    // drops from 3 to 2.
    size_t n = std::min(u.size(), units - 1);
    // A high surrogate whose partner does not fit goes too.
    if (n > 0 && n < u.size() && u[n - 1] >= 0xD800 && u[n - 1] <= 0xDBFF) --n;
    u.copy(field, n);
    field[n] = 0;
}

std::string Utf16FieldToUtf8(const char16_t* field, size_t units) {
    size_t n = 0;
    // Reading stops at the first zero or after units, so an unterminated field is read only up to
    // its end.
    while (n < units && field[n])
        ++n;
    return Utf16ToUtf8(std::u16string_view(field, n));
}

} // namespace tumoli::platform
