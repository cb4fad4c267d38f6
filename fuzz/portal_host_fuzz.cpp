// The portal's host as typed into Config.ini or the options: whatever is
// accepted is put into every portal address, so it must stay a bare host
// (no path, query, user, blank or control byte) and be accepted again as
// it is.

#include "app/portal_host.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string typed(reinterpret_cast<const char*>(data), size);
    const auto host = tumoli::app::PortalHostSetting(typed);
    if (!host) return 0;
    for (unsigned char c : *host)
        if (c <= 0x20 || c >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\')
            std::abort();
    if (tumoli::app::PortalHostSetting(*host) != host) std::abort();
    return 0;
}
