#pragma once
// Number and truth-value conversions with the rules the settings file and the
// record lines were written with.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tumoli::platform {

// Whole 32-bit number: leading blanks, an optional sign, then decimal digits,
// or hexadecimal digits after "$", "0x" or "0X". Nothing may follow.
std::optional<int32_t> StrToInt(std::string_view text);

inline int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    return StrToInt(text).value_or(fallback);
}

// A whole number (non-zero is true) or the words True / False in any case.
std::optional<bool> StrToBool(std::string_view text);

} // namespace tumoli::platform
