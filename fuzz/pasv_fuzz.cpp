// Passive and opening replies: an address is only ever four numbers up to
// 255, and parsing never reads outside the reply.

#include "download/engine/ftp_reply.h"
#include "platform/async_socket.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    if (const auto p = download::ParsePassiveReply(reply)) {
        if (!platform::ParseDottedAddress(p->Address)) std::abort();
    }
    if (const auto n = download::ParseOpeningLength(reply); n && *n < 0) std::abort();
    return 0;
}
