#pragma once
// Texts the stacks and remote devices hand over, made into the UTF-8 the
// program keeps in memory. Names are outside input: control characters
// (C0, DEL, C1) become blanks, so a name can never plant a line in a list
// file, and bytes that are not valid in their encoding never pass through.

#include <string>
#include <string_view>

namespace tumoli::bluetooth {

// Bytes in the system code page ("ANSI").
std::string AnsiText(std::string_view bytes);
// Bytes that should be UTF-8; invalid sequences become U+FFFD.
std::string Utf8Text(std::string_view bytes);
// UTF-16 code units; unpaired surrogates become U+FFFD.
std::string Utf16Text(std::u16string_view units);
// UTF-16 little-endian bytes of (length div 2) units; an odd last byte is dropped.
std::string Utf16LeText(std::string_view bytes);
// SDP text bytes that claim UTF-8: kept when valid, else read in the system code page.
std::string Utf8OrAnsiText(std::string_view bytes);

// Control characters replaced by blanks (the text is valid UTF-8).
std::string CleanName(std::string utf8);

std::u16string Utf8ToUtf16(std::string_view utf8);

// The longest start of the text of at most maxBytes that ends on a character
// boundary: a multi-byte character is never split.
std::string Utf8Prefix(std::string_view utf8, size_t maxBytes);

} // namespace tumoli::bluetooth
