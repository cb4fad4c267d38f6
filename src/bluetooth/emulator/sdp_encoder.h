#pragma once
// The SDP record the emulated device gives for one of its services: the
// record handle, the class, L2CAP + RFCOMM with the channel (+ OBEX for the
// OBEX profiles), a language base saying UTF-8, and the name.

#include "bluetooth/emulator/world.h"

#include <cstdint>
#include <vector>

namespace tumoli::emulator {

std::vector<uint8_t> EncodeServiceRecord(const ServiceEntry& service, uint32_t handle);

} // namespace tumoli::emulator
