// The kernel's mount table as read from a file (or a fixture): parsing must
// never read outside the input, and every entry it returns must hold fields
// that came from the line.

#include "platform/mount_table.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tumoli::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& e : ParseMountInfo(text))
        if (e.MountPoint.size() > size || e.Source.size() > size || e.FsType.empty()) std::abort();
    return 0;
}
