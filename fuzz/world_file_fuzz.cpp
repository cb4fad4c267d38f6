// World files for the emulated stacks: any bytes give a world or an error
// with a line number inside the text, never a read outside it.

#include "bluetooth/emulator/world_file.h"

#include <cstdlib>
#include <string_view>

using namespace tumoli::emulator;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseWorld(text);
    if (const auto* e = std::get_if<WorldError>(&parsed)) {
        if (e->Line < 1 || e->Message.empty()) std::abort();
    } else {
        for (const auto& d : std::get<World>(parsed).Devices)
            for (const auto& s : d.Services)
                if (s.Channel > 30) std::abort();
    }
    return 0;
}
