#pragma once
// glibc's own GBK mapping, asked one character at a time and kept as lookup
// tables, so a long text costs one lookup per character instead of a trip
// through iconv's conversion steps. GBK has no shift states: a character
// converted alone converts exactly as it does inside a text. Each table is
// made on first use (a few milliseconds), once per process; any thread may
// read it after that.

#include <array>
#include <cstdint>

namespace tumoli::platform {

// One character's UTF-8 bytes; Length 0 where GBK has no character.
struct GbkChar {
    uint8_t Length = 0;
    char Utf8[4] = {};
};

struct GbkDecoding {
    std::array<GbkChar, 256> Single; // bytes that are a character alone
    std::array<bool, 256> Lead{};    // bytes that start a two-byte character
    std::array<GbkChar, 65536> Pair; // lead << 8 | trail
};
const GbkDecoding& GbkDecodeTable();

// GBK bytes of each code point of the Basic Multilingual Plane: 0 where GBK
// cannot hold it, a value below 0x100 for one byte, else lead << 8 | trail.
// (U+0000 is ASCII and never looked up.)
using GbkEncoding = std::array<uint16_t, 65536>;
const GbkEncoding& GbkEncodeTable();

} // namespace tumoli::platform
