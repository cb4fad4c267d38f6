/*
 * Parses whole numbers and truth values from text. StrToInt walks the text once: blanks, then a
 * sign, then a hexadecimal marker, then digits summed in 64 bits. StrToBool tries the two words
 * first and then falls back to StrToInt.
 */
#include "platform/number_text.h"

#include "platform/text_case.h"

namespace tumoli::platform {

std::optional<int32_t> StrToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty text, or one holding only blanks, a sign or a hex marker, is refused rather than
    // read as 0; "0x" ends here too.
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // Checking after each digit keeps the 64-bit sum from overflowing, since it never grows
        // past 0xFFFFFFFF * 16 + 15 before being refused.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal texts name the bit pattern: $FFFFFFFF is -1.
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
        // A sign negates the bit pattern modulo 2^32: "-$1" gives -1, and "-$FFFFFFFF" gives 1.
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    if (negative) {
        // Decimal allows one more below zero than above: "-2147483648" passes here, while
        // "2147483648" is refused below.
        if (value > 0x80000000ull) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 0x7FFFFFFFull) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<bool> StrToBool(std::string_view text) {
    if (SameText(text, "true")) return true;
    if (SameText(text, "false")) return false;
    // Any text the parser takes counts, so "$0" is false and "-1" is true.
    if (const auto n = StrToInt(text)) return *n != 0;
    return std::nullopt;
}

} // namespace tumoli::platform
