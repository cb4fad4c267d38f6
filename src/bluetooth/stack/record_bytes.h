#pragma once
// Bounded reads and writes of record fields: every access names the record's
// bytes and an offset and never leaves them. A field past the end reads as
// zero, as a missing byte does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace tumoli::bluetooth {

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// True when [offset, offset + length) lies inside a block of `size` bytes,
// computed without overflow.
constexpr bool FitsIn(uint64_t size, uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
}

// A little-endian field in native layout (the stacks run on the same machine).
template <class T> T ReadField(ByteSpan bytes, size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (FitsIn(bytes.size(), offset, sizeof(T)))
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <class T> bool WriteField(MutableByteSpan bytes, size_t offset, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!FitsIn(bytes.size(), offset, sizeof(T))) return false;
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
    return true;
}

// The bytes of a fixed text field up to its first NUL (or the field's end,
// or the end of the record, whichever comes first).
inline std::string ReadTextField(ByteSpan bytes, size_t offset, size_t fieldSize) {
    if (offset >= bytes.size()) return {};
    const size_t avail = std::min(fieldSize, bytes.size() - offset);
    const auto* start = reinterpret_cast<const char*>(bytes.data() + offset);
    const void* nul = std::memchr(start, 0, avail);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : avail;
    return std::string(start, n);
}

// A fixed UTF-16 field as code units, up to its first zero unit.
inline std::u16string ReadWideTextField(ByteSpan bytes, size_t offset, size_t units) {
    std::u16string out;
    for (size_t i = 0; i < units; ++i) {
        if (!FitsIn(bytes.size(), offset + 2 * i, 2)) break;
        const char16_t c = ReadField<char16_t>(bytes, offset + 2 * i);
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

template <class Record> ByteSpan BytesOf(const Record& r) {
    return {reinterpret_cast<const uint8_t*>(&r), sizeof(Record)};
}
template <class Record> MutableByteSpan MutableBytesOf(Record& r) {
    return {reinterpret_cast<uint8_t*>(&r), sizeof(Record)};
}

} // namespace tumoli::bluetooth
