#pragma once
// Service class UUIDs between the world's form (16 bytes as written, most
// significant first) and the GUID memory layout the stacks exchange.

#include "bluetooth/stack/stack_abi.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tumoli::emulator {

using UuidBytes = std::array<uint8_t, 16>;

inline bluetooth::abi::Guid GuidOf(const UuidBytes& u) {
    bluetooth::abi::Guid g;
    g.Data1 = uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
    g.Data2 = static_cast<uint16_t>(u[4] << 8 | u[5]);
    g.Data3 = static_cast<uint16_t>(u[6] << 8 | u[7]);
    std::memcpy(g.Data4, u.data() + 8, 8);
    return g;
}

inline UuidBytes BytesOf(const bluetooth::abi::Guid& g) {
    UuidBytes u;
    for (int i = 0; i < 4; ++i)
        u[static_cast<size_t>(i)] = static_cast<uint8_t>(g.Data1 >> (24 - 8 * i));
    u[4] = static_cast<uint8_t>(g.Data2 >> 8);
    u[5] = static_cast<uint8_t>(g.Data2);
    u[6] = static_cast<uint8_t>(g.Data3 >> 8);
    u[7] = static_cast<uint8_t>(g.Data3);
    std::memcpy(u.data() + 8, g.Data4, 8);
    return u;
}

} // namespace tumoli::emulator
