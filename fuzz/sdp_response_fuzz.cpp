// SDP responses from a remote device, as the BlueZ stack's SDP client takes
// them: its search (the requests, their transaction numbers and
// continuation states, the caps on parts and bytes, the split into
// records) driven over a link that answers each request with the next PDU
// of the input. Nothing may be read outside the bytes, each request must
// carry the state the last part ended with, and what comes back must keep
// within the caps.
//
// Input: the maximum attribute byte count (2 bytes), the part cap (1 byte,
// 0 for the default), the response byte cap (2 bytes, 0 for the default),
// then PDUs, each preceded by its length (2 bytes, most significant first).
// The link closes when they run out.

#include "bluetooth/bluez/sdp_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace tumoli::bluez;

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

class InputLink : public SdpLink {
public:
    InputLink(const uint8_t* data, size_t size, const SdpLimits& limits)
        : at_(data), end_(data + size), limits_(limits) {}

    SdpExchange Exchange(ByteView request, int timeoutMs) override {
        ++exchanges;
        Check(timeoutMs >= 0 && timeoutMs <= limits_.RequestTimeoutMs);
        CheckRequest(request);
        if (end_ - at_ < 2) return {SdpOutcome::Closed, 0, {}};
        const size_t length = std::min<size_t>(at_[0] << 8 | at_[1], end_ - at_ - 2);
        // A copy of its own, so that reading past it is caught.
        pdu_.assign(at_ + 2, at_ + 2 + length);
        at_ += 2 + length;
        return {SdpOutcome::Done, 0, ByteView(pdu_)};
    }

    size_t exchanges = 0;

private:
    // The request for this transaction, ending with the continuation state
    // the last answer ended with (a length byte and the state).
    void CheckRequest(ByteView request) {
        const std::vector<uint8_t> first =
            BuildSearchAllRequest(static_cast<uint16_t>(exchanges), limits_.MaxAttributeBytes, {});
        Check(request.size() >= first.size() && request.size() - first.size() <= 16);
        Check(std::equal(first.begin(), first.begin() + 3, request.begin()));
        Check(size_t(request[3] << 8 | request[4]) == request.size() - 5);
        Check(std::equal(first.begin() + 5, first.end() - 1, request.begin() + 5));
        const size_t state = request.size() - first.size();
        Check(request[first.size() - 1] == state);
        if (exchanges == 1) {
            Check(state == 0);
        } else {
            Check(state > 0 && pdu_.size() >= state + 1);
            Check(std::equal(request.end() - state - 1, request.end(), pdu_.end() - state - 1));
        }
    }

    const uint8_t* at_;
    const uint8_t* end_;
    SdpLimits limits_;
    std::vector<uint8_t> pdu_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    SdpLimits limits;
    limits.MaxAttributeBytes = static_cast<uint16_t>(data[0] << 8 | data[1]);
    if (data[2]) limits.MaxParts = data[2];
    if (const size_t cap = data[3] << 8 | data[4]) limits.MaxResponseBytes = cap;
    InputLink link(data + 5, size - 5, limits);
    const SdpSearchResult r = SearchAllRecords(link, limits);

    Check(link.exchanges >= 1 && link.exchanges <= limits.MaxParts);
    if (r.Outcome == SdpOutcome::TooManyParts) Check(link.exchanges == limits.MaxParts);
    if (r.Outcome != SdpOutcome::Done) {
        Check(r.Records.empty());
        return 0;
    }
    size_t bytes = 0;
    for (const auto& record : r.Records) {
        Check(!record.empty() && record[0] >> 3 == 6); // each record is a sequence
        bytes += record.size();
    }
    Check(bytes <= limits.MaxResponseBytes);
    return 0;
}
