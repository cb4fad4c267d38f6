#pragma once
// Our own small SDP client: every service record of a device's public
// browse group, each with all its attributes, read over an L2CAP link to
// PSM 1, as raw attribute lists (the blobs the Microsoft stack's service
// lookup hands over). Each request waits for its answer no longer than the
// time-out, and the whole search (every part of the response together) no
// longer than its own: a peer answering each part just in time cannot hold
// the caller for long. The response as a whole is capped in size and in
// parts.
//
// Blocking; runs on the caller's thread.

#include "bluetooth/bluez/sdp_pdu.h"
#include "bluetooth/bluez/socket_factory.h"

#include <string>
#include <vector>

namespace tumoli::bluez {

inline constexpr uint16_t kSdpPsm = 1;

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

// The exchange over a connected sequenced-packet socket (one PDU per packet).
SdpSearchResult SearchAllRecords(int fd, const SdpLimits& limits);

// Connects through the factory, searches, closes.
SdpSearchResult SearchDevice(SocketFactory& factory, const BdAddr& device, const SdpLimits& limits);

// A line for a trace or a test: what went wrong.
std::string DescribeSdpResult(const SdpSearchResult& result);

} // namespace tumoli::bluez
