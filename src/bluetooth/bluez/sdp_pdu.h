#pragma once
// The Service Discovery Protocol's wire form for the one exchange this stack
// makes: a ServiceSearchAttributeRequest for every record of the public
// browse group with all its attributes, answered in one or more parts that
// continuation states join.
//
// The responses come from a remote device: decoding checks every length
// against the bytes there before it reads, and a fault says what it saw.
// Nothing here touches a socket (sdp_search.h feeds it).

#include "bluetooth/stack/sdp_element.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tumoli::bluez {

using ByteView = std::span<const uint8_t>;

inline constexpr uint8_t kSdpErrorResponse = 0x01;
inline constexpr uint8_t kSdpSearchAttributeRequest = 0x06;
inline constexpr uint8_t kSdpSearchAttributeResponse = 0x07;
inline constexpr size_t kSdpHeaderSize = 5;
inline constexpr size_t kMaxContinuationState = 16;
inline constexpr uint16_t kPublicBrowseGroup = 0x1002;

// The request for transaction `tid`; `continuation` is the state the last
// part ended with (empty for the first request).
std::vector<uint8_t> BuildSearchAllRequest(uint16_t tid, uint16_t maxAttributeBytes,
                                           ByteView continuation);

using bluetooth::SdpFault;

struct SdpResponsePart {
    SdpFault Fault = SdpFault::None;
    uint16_t ErrorCode = 0; // with ErrorResponse
    size_t Seen = 0;        // the length or count that did not fit
    ByteView Attributes;    // this part of the attribute lists
    ByteView Continuation;  // empty: the last part
};

// One response PDU to the request of transaction `tid`.
SdpResponsePart DecodeSearchAttributeResponse(ByteView pdu, uint16_t tid,
                                              uint16_t maxAttributeBytes);

struct SdpRecordList {
    SdpFault Fault = SdpFault::None;
    size_t At = 0; // offset of the fault in the joined lists
    // Each record's attribute list: a sequence of attribute ID and value
    // pairs, header included, as the Microsoft stack hands a raw record.
    std::vector<ByteView> Records;
};

// The joined attribute lists: one sequence holding one sequence per record.
SdpRecordList SplitAttributeLists(ByteView lists);

} // namespace tumoli::bluez
