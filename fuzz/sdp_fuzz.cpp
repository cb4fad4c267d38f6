// SDP attribute lists from a remote device: parsing and the service read
// from each record must never read outside the input, and every element
// kept must hold exactly the bytes its size says.

#include "bluetooth/stack/sdp_parser.h"
#include "bluetooth/stack/sdp_service.h"

#include <cstdlib>

using namespace tumoli::bluetooth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TBFSDPParser parser(ByteSpan(data, size));
    size_t bytes = 0;
    for (const auto& r : parser.Records) {
        for (const auto& a : r.Attributes)
            for (const auto& e : a.Elements) {
                if (e.Data.size() != e.Size) std::abort();
                bytes += e.Size;
            }
        (void)ServiceFromSdpRecord(r);
    }
    if (bytes > size) std::abort();
    return 0;
}
