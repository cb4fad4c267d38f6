#pragma once
// The one type of a Bluetooth device address, shared by the layer, the
// socket stacks, the emulated stacks and the stack over BlueZ, with the
// 48-bit number the socket interfaces carry it as. Stack records that hold
// the six bytes in a struct of their own (or reversed, as Toshiba does) are
// filled from it at the edge that calls the stack.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tumoli::bluetooth {

// Byte 0 the least significant, byte 5 the most significant.
using TBFAddress = std::array<uint8_t, 6>;

// Byte 0 in the low bits; the top 16 bits are zero.
constexpr uint64_t AddressValue(const TBFAddress& address) {
    uint64_t value = 0;
    for (size_t i = address.size(); i-- > 0;)
        value = value << 8 | address[i];
    return value;
}

// The low 48 bits of `value`; the rest is ignored.
constexpr TBFAddress AddressFromValue(uint64_t value) {
    TBFAddress address{};
    for (size_t i = 0; i < address.size(); ++i)
        address[i] = static_cast<uint8_t>(value >> (8 * i));
    return address;
}

} // namespace tumoli::bluetooth
