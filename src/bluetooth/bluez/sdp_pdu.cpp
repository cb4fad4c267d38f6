/*
 * Builds the one ServiceSearchAttributeRequest and checks its replies before reading them.
 * BuildSearchAllRequest writes the header and parameters, carrying the continuation state the
 * previous part ended with. DecodeSearchAttributeResponse checks a reply's header, PDU ID,
 * transaction ID and every length, then returns views into the caller's bytes. SplitAttributeLists
 * cuts the joined parts into one view per record. Faults carry the length, count or ID that failed
 * in Seen, or the offset in At.
 */
#include "bluetooth/bluez/sdp_pdu.h"

#include <algorithm>

namespace tumoli::bluez {
namespace {

// Big-endian; the caller has already checked that both bytes at `at` exist.
uint16_t Word(ByteView b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

void PutWord(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

SdpResponsePart Faulted(SdpFault fault, size_t seen = 0) {
    SdpResponsePart p;
    p.Fault = fault;
    p.Seen = seen;
    return p;
}

// A sequence element at `at`: where its body starts and how long it is.
struct Element {
    SdpFault Fault = SdpFault::None;
    size_t Body = 0;
    size_t Length = 0;
};

// A sequence must use size index 5 to 7, the forms with an explicit length field. The length is
// compared with the bytes left, not added to the offset, so a huge length cannot overflow.
Element SequenceAt(ByteView b, size_t at) {
    const bluetooth::SdpElementHeader h = bluetooth::ReadElementHeader(b, at, b.size());
    if (h.Type != bluetooth::kSdpTypeSequence || h.SizeIndex < 5) return {SdpFault::NotASequence};
    if (h.Fault != SdpFault::None) return {SdpFault::ElementBeyondData};
    const size_t body = at + h.HeaderBytes;
    if (h.Length > b.size() - body) return {SdpFault::ElementBeyondData};
    return {SdpFault::None, body, static_cast<size_t>(h.Length)};
}

} // namespace

std::vector<uint8_t> BuildSearchAllRequest(uint16_t tid, uint16_t maxAttributeBytes,
                                           ByteView continuation) {
    // Search pattern: a sequence of one 16-bit UUID, the public browse group.
    // Attribute IDs: a sequence of one 32-bit range, 0x0000 to 0xFFFF.
    const uint8_t pattern[] = {0x35, 0x03, 0x19, kPublicBrowseGroup >> 8,
                               kPublicBrowseGroup & 0xFF};
    const uint8_t attributes[] = {0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF};
    // At most 16 bytes of state are sent, and the length byte says how many.
    const size_t stateLength = std::min(continuation.size(), kMaxContinuationState);
    // Pattern 5, maximum byte count 2, attribute IDs 7, state length byte 1, then the state: 15
    // parameter bytes for a first request, 20 bytes with the 5-byte header.
    const size_t parameters = sizeof pattern + 2 + sizeof attributes + 1 + stateLength;

    std::vector<uint8_t> out{kSdpSearchAttributeRequest};
    PutWord(out, tid);
    PutWord(out, static_cast<uint16_t>(parameters));
    out.insert(out.end(), pattern, pattern + sizeof pattern);
    PutWord(out, maxAttributeBytes);
    out.insert(out.end(), attributes, attributes + sizeof attributes);
    out.push_back(static_cast<uint8_t>(stateLength));
    out.insert(out.end(), continuation.begin(), continuation.begin() + stateLength);
    return out;
}

SdpResponsePart DecodeSearchAttributeResponse(ByteView pdu, uint16_t tid,
                                              uint16_t maxAttributeBytes) {
    // The header is the PDU ID, the transaction ID and the parameter length, two bytes each for
    // the last two.
    if (pdu.size() < kSdpHeaderSize) return Faulted(SdpFault::ShortHeader, pdu.size());
    const uint8_t id = pdu[0];
    const size_t parameterLength = Word(pdu, 3);
    const ByteView p = pdu.subspan(kSdpHeaderSize);
    // A parameter length that disagrees with the bytes received is refused before the PDU ID and
    // the transaction are looked at.
    if (parameterLength != p.size()) return Faulted(SdpFault::ParameterLength, parameterLength);
    if (id != kSdpSearchAttributeResponse && id != kSdpErrorResponse)
        return Faulted(SdpFault::UnexpectedPdu, id);
    if (Word(pdu, 1) != tid) return Faulted(SdpFault::TransactionMismatch, Word(pdu, 1));

    if (id == kSdpErrorResponse) {
        if (p.size() < 2) return Faulted(SdpFault::ShortParameters, p.size());
        SdpResponsePart e = Faulted(SdpFault::ErrorResponse);
        e.ErrorCode = Word(p, 0);
        return e;
    }
    // AttributeListsByteCount, the lists, then the continuation state's
    // length byte and its bytes, which end the PDU.
    if (p.size() < 3) return Faulted(SdpFault::ShortParameters, p.size());
    const size_t count = Word(p, 0);
    if (count > maxAttributeBytes) return Faulted(SdpFault::ByteCountAboveMaximum, count);
    // Once this passes, stateAt is inside p: with p of 10 bytes and count 7, stateAt is 9, and a
    // state length of 0 ends the PDU exactly.
    if (count > p.size() - 3) return Faulted(SdpFault::ByteCountBeyondPdu, count);
    const size_t stateAt = 2 + count;
    const size_t stateLength = p[stateAt];
    if (stateLength > kMaxContinuationState)
        return Faulted(SdpFault::ContinuationTooLong, stateLength);
    if (stateAt + 1 + stateLength != p.size())
        return Faulted(SdpFault::ContinuationLength, stateLength);

    SdpResponsePart part;
    part.Attributes = p.subspan(2, count);
    part.Continuation = p.subspan(stateAt + 1, stateLength);
    return part;
}

SdpRecordList SplitAttributeLists(ByteView lists) {
    SdpRecordList out;
    const auto fail = [&out](SdpFault fault, size_t at) {
        out.Fault = fault;
        out.At = at;
        out.Records.clear();
        return out;
    };
    // Each record view starts at its own header and ends with its body, and an empty outer
    // sequence yields no records and no fault.
    if (lists.empty()) return fail(SdpFault::ElementBeyondData, 0);
    const Element outer = SequenceAt(lists, 0);
    if (outer.Fault != SdpFault::None) return fail(outer.Fault, 0);
    // The outer sequence must end exactly at the last byte, so any record checked inside it cannot
    // run past the data.
    if (outer.Body + outer.Length != lists.size())
        return fail(SdpFault::TrailingBytes, outer.Body + outer.Length);
    const ByteView body = lists.subspan(0, outer.Body + outer.Length);
    size_t at = outer.Body;
    while (at < body.size()) {
        const Element record = SequenceAt(body, at);
        if (record.Fault != SdpFault::None) return fail(record.Fault, at);
        const size_t end = record.Body + record.Length;
        out.Records.push_back(body.subspan(at, end - at));
        at = end;
    }
    return out;
}

} // namespace tumoli::bluez
