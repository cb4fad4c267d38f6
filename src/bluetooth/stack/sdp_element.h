#pragma once
// The header of one SDP data element (a descriptor byte, then for size
// indexes 5..7 a big-endian length of 1, 2 or 4 bytes), read the same way
// by the layer's parser of attribute lists and by the SDP client of the
// stack over BlueZ, and the one list of reasons either stops on bad bytes.
//
// The bytes come from a remote device: nothing is read at or past `end`.
// Header only, so the stack libraries share it without linking the layer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tumoli::bluetooth {

// Why an SDP decoder stopped; for tests and diagnostics. Each decoder
// reports only its own group.
enum class SdpFault {
    None,
    // An element header (ReadElementHeader).
    TruncatedDescriptor, // no byte left for the descriptor
    TruncatedLength,     // the length field is cut
    // The layer's attribute lists (TBFSDPParser).
    TruncatedId,
    TruncatedHandle,
    ValueBeyondData,
    SequenceBeyondValue,
    ElementBeyondValue,
    // The SDP client's response PDUs (stack over BlueZ).
    ShortHeader,           // fewer than 5 bytes
    ParameterLength,       // the header's length is not the bytes that follow
    UnexpectedPdu,         // neither a response to our request nor an error
    TransactionMismatch,   // an answer to another request
    ErrorResponse,         // the server refused (ErrorCode)
    ShortParameters,       // too few bytes for the fields that must be there
    ByteCountBeyondPdu,    // the attribute bytes announced are not all there
    ByteCountAboveMaximum, // more attribute bytes than we allowed
    ContinuationTooLong,   // a continuation state above 16 bytes
    ContinuationLength,    // the continuation state does not end the PDU
    // Splitting the joined attribute lists:
    NotASequence,      // an element that must be a sequence is something else
    ElementBeyondData, // an element's length runs past the bytes
    TrailingBytes,     // bytes after the outer sequence
};

inline constexpr uint8_t kSdpTypeSequence = 6;

struct SdpElementHeader {
    SdpFault Fault = SdpFault::None;
    uint8_t Type = 0;       // the descriptor's upper five bits
    uint8_t SizeIndex = 0;  // its lower three
    size_t HeaderBytes = 0; // descriptor and length field
    uint64_t Length = 0;    // the data bytes the header announces (not checked against `end`)
};

// The header at `at`, reading before min(end, bytes.size()) only. Size
// indexes 0..4 give 1, 2, 4, 8, 16 data bytes whatever the type. With
// TruncatedLength, Type and SizeIndex are still set.
constexpr SdpElementHeader ReadElementHeader(std::span<const uint8_t> bytes, size_t at,
                                             size_t end) {
    end = std::min(end, bytes.size());
    SdpElementHeader h;
    if (at >= end) {
        h.Fault = SdpFault::TruncatedDescriptor;
        return h;
    }
    const uint8_t descriptor = bytes[at];
    h.Type = static_cast<uint8_t>(descriptor >> 3);
    h.SizeIndex = static_cast<uint8_t>(descriptor & 7);
    if (h.SizeIndex <= 4) {
        h.HeaderBytes = 1;
        h.Length = uint64_t{1} << h.SizeIndex;
        return h;
    }
    const size_t lengthBytes = h.SizeIndex == 5 ? 1 : h.SizeIndex == 6 ? 2 : 4;
    if (end - at - 1 < lengthBytes) {
        h.Fault = SdpFault::TruncatedLength;
        return h;
    }
    for (size_t i = 0; i < lengthBytes; ++i)
        h.Length = h.Length << 8 | bytes[at + 1 + i];
    h.HeaderBytes = 1 + lengthBytes;
    return h;
}

} // namespace tumoli::bluetooth
