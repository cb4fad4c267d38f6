#pragma once
// The world file (KEST_BT_WORLD): INI-like, UTF-8. A [world] section with
// timings, then one [radio] section per local radio and one [device]
// section per remote device, repeated as often as needed. The README
// describes every key.

#include "bluetooth/emulator/world.h"

#include <string>
#include <string_view>
#include <variant>

namespace tumoli::emulator {

struct WorldError {
    int Line = 0;
    std::string Message;
};

// The world, or the first error with its line number.
std::variant<World, WorldError> ParseWorld(std::string_view text);

} // namespace tumoli::emulator
