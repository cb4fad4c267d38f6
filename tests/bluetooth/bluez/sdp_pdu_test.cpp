// The SDP request we send and the responses we accept, byte for byte: every
// length and continuation state checked against the bytes that are there.

#include "bluetooth/bluez/sdp_pdu.h"

#include <gtest/gtest.h>

using namespace tumoli::bluez;
using Bytes = std::vector<uint8_t>;

namespace {

// A response PDU around parameters, for transaction 1.
Bytes Response(uint8_t id, const Bytes& parameters, uint16_t tid = 1) {
    // The transaction ID and the parameter length are big-endian. Response(0x01, {0x00, 0x03})
    // gives 01 00 01 00 02 00 03.
    Bytes b{id, static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid),
            static_cast<uint8_t>(parameters.size() >> 8), static_cast<uint8_t>(parameters.size())};
    b.insert(b.end(), parameters.begin(), parameters.end());
    return b;
}

Bytes Part(const Bytes& attributes, const Bytes& continuation) {
    // Part({0x35, 0x02, 0x35, 0x00}, {0x01, 0x02}) gives 00 04 35 02 35 00 02 01 02, that is, the
    // count, the attributes, the state's length and the state.
    Bytes p{static_cast<uint8_t>(attributes.size() >> 8), static_cast<uint8_t>(attributes.size())};
    p.insert(p.end(), attributes.begin(), attributes.end());
    p.push_back(static_cast<uint8_t>(continuation.size()));
    p.insert(p.end(), continuation.begin(), continuation.end());
    return p;
}

} // namespace

TEST(SdpPdu, TheRequestAsksForEveryAttributeOfThePublicBrowseGroup) {
    // The first argument fills bytes 1–2, and the second sits just before the attribute range.
    // Three bytes of state add their length byte's value to the parameter length, which goes from
    // 0x0F to 0x12.
    EXPECT_EQ(BuildSearchAllRequest(1, 0xFFFF, {}),
              (Bytes{0x06, 0x00, 0x01, 0x00, 0x0F, 0x35, 0x03, 0x19, 0x10, 0x02,
                     0xFF, 0xFF, 0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0x00}));
    const Bytes state{0xAA, 0xBB, 0xCC};
    EXPECT_EQ(BuildSearchAllRequest(0x1234, 0x0200, state),
              (Bytes{0x06, 0x12, 0x34, 0x00, 0x12, 0x35, 0x03, 0x19, 0x10, 0x02, 0x02, 0x00,
                     0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0xAA, 0xBB, 0xCC}));
}

TEST(SdpPdu, APartGivesItsAttributeBytesAndContinuation) {
    const Bytes pdu = Response(0x07, Part({0x35, 0x02, 0x35, 0x00}, {0x01, 0x02}));
    // The second argument is the transaction expected, which matches Response's default of 1, and
    // the third is the largest byte count accepted.
    const auto r = DecodeSearchAttributeResponse(pdu, 1, 0xFFFF);
    ASSERT_EQ(r.Fault, SdpFault::None);
    EXPECT_EQ(Bytes(r.Attributes.begin(), r.Attributes.end()), (Bytes{0x35, 0x02, 0x35, 0x00}));
    EXPECT_EQ(Bytes(r.Continuation.begin(), r.Continuation.end()), (Bytes{0x01, 0x02}));

    // The error code is read from the two parameter bytes 00 03.
    const auto e = DecodeSearchAttributeResponse(Response(0x01, {0x00, 0x03}), 1, 0xFFFF);
    EXPECT_EQ(e.Fault, SdpFault::ErrorResponse);
    EXPECT_EQ(e.ErrorCode, 3);
}

TEST(SdpPdu, MalformedResponsesSayWhatTheySaw) {
    const Bytes sixteen(16, 0x11), seventeen(17, 0x11);
    struct Case {
        const char* name;
        Bytes pdu;
        SdpFault fault;
        size_t seen;
    };
    // Seen holds the number the decoder objected to. That is 4 bytes for a short header, 9 claimed
    // where only 3 are present, or 2 claimed where 3 are present. It is 5 for the PDU ID, 7 for
    // the transaction, the parameter size, the byte count, or the continuation's length byte. That
    // byte is 0 when a byte is left over after it.
    const Case cases[] = {
        {"short header", {0x07, 0x00, 0x01, 0x00}, SdpFault::ShortHeader, 4},
        {"parameter length past the bytes",
         {0x07, 0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00},
         SdpFault::ParameterLength,
         9},
        {"parameter length short of the bytes",
         {0x07, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00},
         SdpFault::ParameterLength,
         2},
        {"another PDU", Response(0x05, {0x00, 0x00, 0x00}), SdpFault::UnexpectedPdu, 5},
        {"another transaction", Response(0x07, Part({}, {}), 7), SdpFault::TransactionMismatch, 7},
        {"error without its code", Response(0x01, {0x00}), SdpFault::ShortParameters, 1},
        {"no room for count and state", Response(0x07, {0x00, 0x00}), SdpFault::ShortParameters, 2},
        {"count past the PDU", Response(0x07, {0x00, 0x05, 0x35, 0x00, 0x00}),
         SdpFault::ByteCountBeyondPdu, 5},
        {"count above our maximum", Response(0x07, Part(Bytes(300, 0x35), {})),
         SdpFault::ByteCountAboveMaximum, 300},
        {"continuation of 17 bytes", Response(0x07, Part({0x35, 0x00}, seventeen)),
         SdpFault::ContinuationTooLong, 17},
        {"continuation longer than the rest", Response(0x07, {0x00, 0x02, 0x35, 0x00, 0x03, 0xAA}),
         SdpFault::ContinuationLength, 3},
        {"bytes after the continuation", Response(0x07, {0x00, 0x02, 0x35, 0x00, 0x00, 0xAA}),
         SdpFault::ContinuationLength, 0},
    };
    for (const auto& c : cases) {
        // The maximum here is 256, so the 300-byte count is over it. On every fault Attributes
        // must come back empty.
        const auto r = DecodeSearchAttributeResponse(c.pdu, 1, 256);
        EXPECT_EQ(r.Fault, c.fault) << c.name;
        EXPECT_EQ(r.Seen, c.seen) << c.name;
        EXPECT_TRUE(r.Attributes.empty()) << c.name;
    }
    // Sixteen bytes of state is the most there may be.
    EXPECT_EQ(DecodeSearchAttributeResponse(Response(0x07, Part({}, sixteen)), 1, 256).Fault,
              SdpFault::None);
}

TEST(SdpPdu, TheJoinedListsSplitIntoOneRecordEach) {
    // Two records, one with a one-byte length, one with a two-byte length.
    const Bytes lists{0x35, 0x0B, 0x35, 0x03, 0x09, 0x00, 0x00, 0x36, 0x00, 0x03, 0x09, 0x00, 0x01};
    const auto r = SplitAttributeLists(lists);
    ASSERT_EQ(r.Fault, SdpFault::None);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(Bytes(r.Records[0].begin(), r.Records[0].end()),
              (Bytes{0x35, 0x03, 0x09, 0x00, 0x00}));
    EXPECT_EQ(Bytes(r.Records[1].begin(), r.Records[1].end()),
              (Bytes{0x36, 0x00, 0x03, 0x09, 0x00, 0x01}));
    // An empty outer sequence gives no records.
    EXPECT_TRUE(SplitAttributeLists(Bytes{0x35, 0x00}).Records.empty());

    struct Case {
        const char* name;
        Bytes lists;
        SdpFault fault;
        size_t at;
    };
    // At is the offset of the element at fault. It is 0 for the outer one and 2 for the first
    // record, just past the two-byte outer header. It is 4 for the byte left after a 4-byte outer
    // element. 0x37 is taken as a sequence whose length bytes run past the data, while 0x30 and
    // 0x09 are not sequences.
    const Case cases[] = {
        {"nothing", {}, SdpFault::ElementBeyondData, 0},
        {"outer not a sequence", {0x09, 0x00, 0x00}, SdpFault::NotASequence, 0},
        {"outer with a fixed size", {0x30, 0x00}, SdpFault::NotASequence, 0},
        {"outer length past the bytes", {0x35, 0x05, 0x35, 0x00}, SdpFault::ElementBeyondData, 0},
        {"outer length bytes cut", {0x36, 0x00}, SdpFault::ElementBeyondData, 0},
        {"bytes after the outer", {0x35, 0x02, 0x35, 0x00, 0x00}, SdpFault::TrailingBytes, 4},
        {"record not a sequence", {0x35, 0x03, 0x09, 0x00, 0x00}, SdpFault::NotASequence, 2},
        {"record past the outer", {0x35, 0x03, 0x35, 0x02, 0x09}, SdpFault::ElementBeyondData, 2},
        {"record length bytes cut", {0x35, 0x02, 0x37, 0x00}, SdpFault::ElementBeyondData, 2},
    };
    for (const auto& c : cases) {
        const auto s = SplitAttributeLists(c.lists);
        EXPECT_EQ(s.Fault, c.fault) << c.name;
        EXPECT_EQ(s.At, c.at) << c.name;
        EXPECT_TRUE(s.Records.empty()) << c.name;
    }
}
