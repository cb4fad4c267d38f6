// SDP responses from a remote device, as the BlueZ stack's SDP client reads
// them: a run of response PDUs joined by continuation states, then the
// joined attribute lists split into records. Nothing may be read outside
// the bytes, no part may exceed what the request allowed, and the records
// must lie inside the joined lists, one after the other.
//
// Input: the maximum attribute byte count (2 bytes), then PDUs, each
// preceded by its length (2 bytes, most significant first); the n-th PDU
// answers transaction n + 1, as the client numbers its requests.

#include "bluetooth/bluez/sdp_pdu.h"

#include <algorithm>
#include <cstdlib>

using namespace tumoli::bluez;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint16_t maxBytes = static_cast<uint16_t>(data[0] << 8 | data[1]);
    std::vector<uint8_t> lists;
    size_t at = 2;
    for (uint16_t tid = 1; at + 2 <= size; ++tid) {
        const size_t length = std::min<size_t>(data[at] << 8 | data[at + 1], size - at - 2);
        const ByteView pdu(data + at + 2, length);
        at += 2 + length;
        const SdpResponsePart part = DecodeSearchAttributeResponse(pdu, tid, maxBytes);
        if (part.Fault != SdpFault::None) return 0;
        const auto inside = [&](ByteView v) {
            return v.empty() ||
                   (v.data() >= pdu.data() && v.data() + v.size() <= pdu.data() + pdu.size());
        };
        if (!inside(part.Attributes) || !inside(part.Continuation)) std::abort();
        if (part.Attributes.size() > maxBytes || part.Continuation.size() > kMaxContinuationState)
            std::abort();
        lists.insert(lists.end(), part.Attributes.begin(), part.Attributes.end());
        if (part.Continuation.empty()) break;
    }
    const SdpRecordList split = SplitAttributeLists(lists);
    if (split.Fault != SdpFault::None) {
        if (!split.Records.empty() || split.At > lists.size()) std::abort();
        return 0;
    }
    const uint8_t* next = nullptr;
    for (const ByteView record : split.Records) {
        if (record.empty() || record.data() < lists.data() ||
            record.data() + record.size() > lists.data() + lists.size())
            std::abort();
        if (next && record.data() != next) std::abort();
        if (record[0] >> 3 != 6) std::abort(); // each record is a sequence
        next = record.data() + record.size();
    }
    if (next && next != lists.data() + lists.size()) std::abort();
    return 0;
}
