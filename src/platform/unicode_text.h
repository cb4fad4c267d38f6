#pragma once
// UTF-8 and UTF-16 as the Bluetooth stacks' records and the OBEX names carry
// them. Bad sequences never pass: they become U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::platform {

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at i and moves i past it; U+FFFD for a bad
// sequence (overlong forms, surrogates, values past U+10FFFF), past the
// bytes it took.
uint32_t NextCodePoint(std::string_view utf8, size_t& i);
void AppendUtf8(std::string& out, uint32_t codePoint);

std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// Into a zero-terminated UTF-16 field of `units` units, cut short where it
// does not fit (never between the two halves of a pair).
void PutUtf16Field(char16_t* field, size_t units, std::string_view utf8);
// A zero-terminated UTF-16 field (at most `units` units) as UTF-8.
std::string Utf16FieldToUtf8(const char16_t* field, size_t units);

} // namespace tumoli::platform
