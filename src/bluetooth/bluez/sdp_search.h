#pragma once
// The search our SDP client makes, apart from the link it runs over: one
// request after another, each continuing where the last answer's part
// ended, until a part ends without a continuation state; then the parts
// joined and split into records. Each answer must be to its own request;
// the response as a whole is capped in size and in parts; the search has a
// deadline of its own, each request waiting for what is left of it and no
// longer than the request time-out.
//
// Nothing here touches a socket (sdp_client.h runs it over an L2CAP link).

#include "bluetooth/bluez/sdp_pdu.h"

#include <string>
#include <vector>

namespace tumoli::bluez {

struct SdpLimits {
    int ConnectTimeoutMs = 20000; // paging a phone takes seconds
    int RequestTimeoutMs = 10000;
    int SearchTimeoutMs = 30000; // all parts together, after the connect
    size_t MaxResponseBytes = 128 * 1024;
    size_t MaxParts = 256;
    uint16_t MaxAttributeBytes = 0xFFFF;
};

enum class SdpOutcome {
    Done,
    ConnectFailed, // Error: the errno
    SendFailed,
    TimedOut,
    Closed,    // the server ended the link before answering
    Malformed, // Fault, Seen
    Refused,   // an error response: ErrorCode
    TooLarge,  // past MaxResponseBytes
    TooManyParts,
};

struct SdpSearchResult {
    SdpOutcome Outcome = SdpOutcome::Done;
    SdpFault Fault = SdpFault::None;
    size_t Seen = 0;
    uint16_t ErrorCode = 0;
    int Error = 0;
    std::vector<std::vector<uint8_t>> Records;
};

// One request sent and one response PDU taken: Done with the PDU (valid
// until the next exchange), else SendFailed, TimedOut, Closed or TooLarge
// (a packet larger than any link carries) and the errno where there is one.
struct SdpExchange {
    SdpOutcome Outcome = SdpOutcome::Done;
    int Error = 0;
    ByteView Pdu;
};

// The link a search runs over.
class SdpLink {
public:
    virtual ~SdpLink() = default;
    // Waits for the answer no longer than timeoutMs.
    virtual SdpExchange Exchange(ByteView request, int timeoutMs) = 0;
};

SdpSearchResult SearchAllRecords(SdpLink& link, const SdpLimits& limits);

// A line for a trace or a test: what went wrong.
std::string DescribeSdpResult(const SdpSearchResult& result);

} // namespace tumoli::bluez
