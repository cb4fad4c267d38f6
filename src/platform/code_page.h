#pragma once
// Conversion between the system code page of the files we share with the
// original Windows program (GBK) and the UTF-8 we keep in memory.

#include <string>
#include <string_view>

namespace tumoli::platform {

// Bytes that are not valid GBK become U+F780..U+F7FF (the byte value added to
// U+F700), a private-use range GBK never maps to. They show up as a visible
// placeholder glyph and Utf8ToGbk turns them back into the very same byte, so
// a damaged line survives a load/save cycle byte for byte.
std::string GbkToUtf8(std::string_view gbk);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Characters GBK cannot hold, and bytes that are not valid UTF-8, become "?".
std::string Utf8ToGbk(std::string_view utf8);

// The same conversions appended to `out`, through lookup tables made once
// per process: for long texts taken a piece at a time (a list's lines),
// with no copy of the whole text on either side. Exactly the results of
// the functions above.
void AppendGbkAsUtf8(std::string_view gbk, std::string& out);
void AppendUtf8AsGbk(std::string_view utf8, std::string& out);

} // namespace tumoli::platform
