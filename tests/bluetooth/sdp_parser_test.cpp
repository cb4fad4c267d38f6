// The SDP parser on hand-written records: the worked examples, the edge
// cases of the flat layout, and malformed data cut or lying at every point.

#include "bluetooth/stack/sdp_parser.h"
#include "bluetooth/stack/sdp_service.h"

#include <gtest/gtest.h>

using namespace tumoli::bluetooth;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        for (uint8_t b : p)
            out.push_back(b);
    return out;
}

// One record: handle 0x00010005, class 0x1105, RFCOMM channel 12.
const Bytes kWorkedRecord = {0x35, 0x21, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x05, 0x09, 0x00,
                             0x01, 0x35, 0x03, 0x19, 0x11, 0x05, 0x09, 0x00, 0x04, 0x35, 0x0C, 0x35,
                             0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x0C};

// Two records in a record list with a 2-byte length: a serial port on
// channel 3 and an Object Push service with a name.
const Bytes kTwoRecords = {
    0x36, 0x00, 0x3B,                                           // record list
    0x35, 0x19,                                                 // record 1
    0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00,             //  handle 0x00010000
    0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01,             //  class 0x1101
    0x09, 0x00, 0x04, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x03, //  RFCOMM 3 (no L2CAP)
    0x35, 0x1E,                                                 // record 2
    0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x01,             //  handle 0x00010001
    0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05,             //  class 0x1105
    0x09, 0x01, 0x00, 0x25, 0x09, 'O',  'B',  'E',  'X',  ' ',  'P', 'u', 's', 'h'};

const TBFSDPAttribute& Attr(const TBFSDPServiceRecord& r, uint16_t id) {
    const auto* a = r.AttributeByID(id);
    EXPECT_NE(a, nullptr) << "attribute " << id;
    static const TBFSDPAttribute none;
    return a ? *a : none;
}

} // namespace

TEST(SdpParser, WorkedRecord) {
    const TBFSDPParser p(kWorkedRecord);
    ASSERT_EQ(p.Records.size(), 1u);
    EXPECT_EQ(p.Stop, SdpFault::None);
    const auto& r = p.Records[0];
    EXPECT_EQ(r.Handle, 0x00010005u);
    ASSERT_EQ(r.Attributes.size(), 2u);
    const auto& cls = Attr(r, 1);
    ASSERT_EQ(cls.Elements.size(), 1u);
    EXPECT_EQ(cls.Elements[0].ElementType, etUUID);
    EXPECT_EQ(cls.Elements[0].Size, 2u);
    EXPECT_EQ(cls.Elements[0].Data, (Bytes{0x11, 0x05}));
    const auto& proto = Attr(r, 4);
    ASSERT_EQ(proto.Elements.size(), 3u);
    EXPECT_EQ(proto.Elements[0].AsWord(), 0x0100);
    EXPECT_EQ(proto.Elements[1].AsWord(), 0x0003);
    EXPECT_EQ(proto.Elements[2].AsByte(), 12);
    EXPECT_EQ(proto.Elements[2].ElementType, etUnsigned);
}

TEST(SdpParser, NestedSequencesFlatten) {
    const Bytes bytes = {0x09, 0x00, 0x00, 0x0A, 0,    0,    0,    1,    0x09, 0x00,
                         0x04, 0x35, 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05,
                         0x19, 0x00, 0x03, 0x08, 0x09, 0x35, 0x03, 0x19, 0x00, 0x08};
    const TBFSDPParser p(bytes);
    ASSERT_EQ(p.Records.size(), 1u);
    const auto& e = Attr(p.Records[0], 4).Elements;
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].AsWord(), 0x0100);
    EXPECT_EQ(e[1].AsWord(), 0x0003);
    EXPECT_EQ(e[2].AsByte(), 9);
    EXPECT_EQ(e[2].Size, 1u);
    EXPECT_EQ(e[3].AsWord(), 0x0008);
}

TEST(SdpParser, EdgeCasesOfTheLayout) {
    EXPECT_TRUE(TBFSDPParser(Bytes{}).Records.empty());

    const TBFSDPParser two(kTwoRecords);
    ASSERT_EQ(two.Records.size(), 2u);
    EXPECT_EQ(two.Records[0].Handle, 0x00010000u);
    EXPECT_EQ(two.Records[1].Handle, 0x00010001u);
    EXPECT_EQ(two.Records[0].Attributes.size(), 2u);
    EXPECT_EQ(two.Records[1].Attributes.size(), 2u);

    // A text of 300 bytes with a 2-byte length, a 128-bit UUID, an empty
    // sequence, a 4-byte-length sequence kept whole, an ID twice.
    Bytes text300(300, 'x');
    const Bytes bytes = Cat({{0x09, 0x00, 0x00, 0x0A, 0, 0, 0, 7},
                             {0x09, 0x01, 0x00, 0x26, 0x01, 0x2C},
                             text300,
                             {0x09, 0x00, 0x01, 0x1C, 0x00, 0x00, 0x11, 0x05, 0x00, 0x00,
                              0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB},
                             {0x09, 0x00, 0x05, 0x35, 0x00},
                             {0x09, 0x00, 0x07, 0x37, 0x00, 0x00, 0x00, 0x03, 0x08, 0x01, 0x02},
                             {0x09, 0x01, 0x00, 0x25, 0x01, 'B'}});
    const TBFSDPParser p(bytes);
    ASSERT_EQ(p.Records.size(), 1u);
    const auto& r = p.Records[0];
    const auto& name = Attr(r, 0x100);
    ASSERT_EQ(name.Elements.size(), 1u);
    EXPECT_EQ(name.Elements[0].ElementType, etText);
    EXPECT_EQ(name.Elements[0].Size, 300u);
    const auto& uuid = Attr(r, 1).Elements;
    ASSERT_EQ(uuid.size(), 1u);
    EXPECT_EQ(uuid[0].ElementType, etUUID);
    EXPECT_EQ(uuid[0].Size, 16u);
    EXPECT_TRUE(Attr(r, 5).Elements.empty());
    const auto& whole = Attr(r, 7).Elements;
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].ElementType, etSequence);
    EXPECT_EQ(whole[0].Data, (Bytes{0x08, 0x01, 0x02}));
    EXPECT_EQ(r.AttributeByID(0x100)->Elements[0].Size, 300u); // the first of the two
    EXPECT_EQ(r.AttributeByID(0x999), nullptr);
}

TEST(SdpParser, ReadersTreatMissingBytesAsZero) {
    TBFSDPElement e;
    e.Data = {0x12};
    e.Size = 1;
    EXPECT_EQ(e.AsByte(), 0x12);
    EXPECT_EQ(e.AsWord(), 0x1200);
    EXPECT_EQ(e.AsDWord(), 0x12000000u);
    EXPECT_EQ(TBFSDPElement{}.AsDWord(), 0u);
}

TEST(SdpParser, AttributesBeforeAnyHandleAreSkipped) {
    const Bytes bytes = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01, // no record yet
                         0x09, 0x00, 0x00, 0x0A, 0,    0,    0,    2,
                         0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05};
    const TBFSDPParser p(bytes);
    ASSERT_EQ(p.Records.size(), 1u);
    ASSERT_EQ(p.Records[0].Attributes.size(), 1u);
    EXPECT_EQ(p.Records[0].Attributes[0].Elements[0].AsWord(), 0x1105);
}

// Lengths that claim more than there is: parsing stops, the records
// finished before are kept and the one being read is dropped.
TEST(SdpParser, LyingLengthsStopAndKeepCompleteRecords) {
    struct Case {
        const char* what;
        Bytes tail; // appended as a third record after the two good ones
        SdpFault stop;
        size_t records = 2; // the third is kept when it was cut between attributes
    };
    const Bytes handle = {0x35, 0x10, 0x09, 0x00, 0x00, 0x0A, 0, 0, 0, 9};
    const Case cases[] = {
        {"value length 0xFFFFFFFF",
         Cat({handle, {0x09, 0x01, 0x00, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}}),
         SdpFault::ValueBeyondData},
        {"element length 0xFFFFFFFF inside a sequence",
         Cat({handle, {0x09, 0x01, 0x00, 0x35, 0x06, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}}),
         SdpFault::ElementBeyondValue},
        {"nested sequence longer than its value",
         Cat({handle, {0x09, 0x00, 0x04, 0x35, 0x04, 0x35, 0x09, 0x19, 0x01, 0x00}}),
         SdpFault::SequenceBeyondValue},
        {"element length bytes cut by the value",
         Cat({handle, {0x09, 0x00, 0x04, 0x35, 0x02, 0x19, 0x26}}), SdpFault::ElementBeyondValue},
        {"attribute ID cut", Cat({handle, {0x09, 0x00}}), SdpFault::TruncatedId, 3},
        {"value descriptor missing", Cat({handle, {0x09, 0x00, 0x04}}),
         SdpFault::TruncatedDescriptor},
        {"value length byte missing", Cat({handle, {0x09, 0x00, 0x04, 0x35}}),
         SdpFault::TruncatedLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TBFSDPParser p(Cat({kTwoRecords, c.tail}));
        EXPECT_EQ(p.Stop, c.stop);
        ASSERT_EQ(p.Records.size(), c.records);
        EXPECT_EQ(p.Records[1].Handle, 0x00010001u);
    }
    // A handle cut short starts no record; the one before it is complete.
    const TBFSDPParser cut(Cat({kTwoRecords, {0x09, 0x00, 0x00, 0x0A, 0x00}}));
    EXPECT_EQ(cut.Stop, SdpFault::TruncatedHandle);
    EXPECT_EQ(cut.Records.size(), 2u);
}

// Every prefix of the fixture: never a read outside it, whatever is kept is
// what the whole data says up to where it was cut, and a record is kept
// exactly when the cut lies between its attributes (or in the next ID or
// handle), never inside an attribute's value.
TEST(SdpParser, EveryTruncationPoint) {
    const TBFSDPParser full(kTwoRecords);
    struct Span {
        size_t from, to; // prefix lengths [from, to)
        size_t records;
    };
    const Span kept[] = {{0, 13, 0},  {13, 16, 1}, {16, 21, 0}, {21, 24, 1},
                         {24, 31, 0}, {31, 41, 1}, {41, 44, 2}, {44, 49, 1},
                         {49, 52, 2}, {52, 63, 1}, {63, 64, 2}};
    ASSERT_EQ(kTwoRecords.size(), 63u);
    for (const Span& span : kept)
        for (size_t n = span.from; n < span.to; ++n) {
            const TBFSDPParser p(
                Bytes(kTwoRecords.begin(), kTwoRecords.begin() + static_cast<long>(n)));
            EXPECT_EQ(p.Records.size(), span.records) << "cut after " << n << " bytes";
        }
    for (size_t n = 0; n <= kTwoRecords.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes prefix(kTwoRecords.begin(), kTwoRecords.begin() + static_cast<long>(n));
        const TBFSDPParser p(prefix);
        ASSERT_LE(p.Records.size(), full.Records.size());
        for (size_t i = 0; i < p.Records.size(); ++i) {
            const auto& got = p.Records[i];
            const auto& want = full.Records[i];
            EXPECT_EQ(got.Handle, want.Handle);
            ASSERT_LE(got.Attributes.size(), want.Attributes.size());
            for (size_t k = 0; k < got.Attributes.size(); ++k) {
                EXPECT_EQ(got.Attributes[k].ID, want.Attributes[k].ID);
                EXPECT_EQ(got.Attributes[k].Elements.size(), want.Attributes[k].Elements.size());
            }
        }
    }
    // Cut inside record 2's name: record 2 is dropped, record 1 stays whole.
    const TBFSDPParser midName(Bytes(kTwoRecords.begin(), kTwoRecords.end() - 3));
    EXPECT_EQ(midName.Stop, SdpFault::ValueBeyondData);
    ASSERT_EQ(midName.Records.size(), 1u);
    EXPECT_EQ(midName.Records[0].Attributes.size(), 2u);
}

// ---- the service a raw record gives (the Microsoft stack's path)

namespace {
Bytes Record(std::initializer_list<Bytes> attributes) {
    Bytes body = {0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x10};
    for (const auto& a : attributes)
        for (uint8_t b : a)
            body.push_back(b);
    return Cat({{0x35, static_cast<uint8_t>(body.size())}, body});
}
const Bytes kClassSerialThenPush = {0x09, 0x00, 0x01, 0x35, 0x06, 0x19,
                                    0x11, 0x01, 0x19, 0x11, 0x05};
const Bytes kClassSerialOnly = {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01};
const Bytes kProfileFtp = {0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06,
                           0x19, 0x11, 0x06, 0x09, 0x01, 0x00};
const Bytes kObexChannel9 = {0x09, 0x00, 0x04, 0x35, 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35,
                             0x05, 0x19, 0x00, 0x03, 0x08, 0x09, 0x35, 0x03, 0x19, 0x00, 0x08};
const Bytes kL2capOnly = {0x09, 0x00, 0x04, 0x35, 0x05, 0x35, 0x03, 0x19, 0x01, 0x00};
} // namespace

TEST(SdpService, ClassChoiceAndChannel) {
    struct Case {
        const char* what;
        Bytes record;
        uint16_t uuid16;
        uint8_t channel;
    };
    const Case cases[] = {
        {"serial port then push", Record({kClassSerialThenPush, kObexChannel9}), 0x1105, 9},
        {"serial port only", Record({kClassSerialOnly, kObexChannel9}), 0x1101, 9},
        {"profile list wins", Record({kClassSerialThenPush, kProfileFtp}), 0x1106, 0},
        {"L2CAP only", Record({kClassSerialThenPush, kL2capOnly}), 0x1105, 0},
        {"32-bit class", Record({{0x09, 0x00, 0x01, 0x35, 0x05, 0x1A, 0x00, 0x01, 0x11, 0x05}}),
         0x1105, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = ServiceFromSdpBytes(c.record);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->UUID16, c.uuid16);
        EXPECT_EQ(s->UUID, UUIDFromShort(c.uuid16));
        EXPECT_EQ(s->Channel, c.channel);
    }
}

TEST(SdpService, OnlyASixteenByteElementIsA128BitUuid) {
    const Bytes nokia = {0x09, 0x00, 0x01, 0x35, 0x11, 0x1C, 0x00, 0x00, 0x50, 0x05, 0x00,
                         0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01};
    const auto s = ServiceFromSdpBytes(Record({nokia}));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(UUIDName(s->UUID), "Nokia OBEX PC Suite");
    EXPECT_EQ(s->UUID16, 0x5005);
    // An 8-byte "UUID" is no class at all; so is a class list with no element.
    EXPECT_FALSE(ServiceFromSdpBytes(
        Record({{0x09, 0x00, 0x01, 0x35, 0x09, 0x1B, 1, 2, 3, 4, 5, 6, 7, 8}})));
    EXPECT_FALSE(ServiceFromSdpBytes(Record({{0x09, 0x00, 0x01, 0x35, 0x00}})));
    EXPECT_FALSE(ServiceFromSdpBytes(Record({kObexChannel9})));
}

TEST(SdpService, TextEncodingFollowsTheLanguageBase) {
    const auto languageBase = [](uint8_t hi, uint8_t lo) {
        return Bytes{0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65,
                     0x6E, 0x09, hi,   lo,   0x09, 0x01, 0x00};
    };
    // "推送" in UTF-8, and "Push" in UTF-16 little-endian with an odd byte.
    const Bytes utf8Name = {0x09, 0x01, 0x00, 0x25, 0x06, 0xE6, 0x8E, 0xA8, 0xE9, 0x80, 0x81};
    const Bytes utf16Name = {0x09, 0x01, 0x00, 0x25, 0x09, 'P', 0, 'u', 0, 's', 0, 'h', 0, 'X'};
    const Bytes comment = {0x09, 0x01, 0x01, 0x25, 0x04, 'a', '\r', '\n', 'b'};

    const auto utf8 = ServiceFromSdpBytes(
        Record({kClassSerialThenPush, languageBase(0, 106), utf8Name, comment}));
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->Name, "推送");
    EXPECT_EQ(utf8->Comment, "a  b"); // a CR LF in a remote text never reaches a list file

    const auto utf16 =
        ServiceFromSdpBytes(Record({kClassSerialThenPush, languageBase(0x03, 0xE8), utf16Name}));
    ASSERT_TRUE(utf16);
    EXPECT_EQ(utf16->Name, "Push");

    // Without a language base the bytes are the code page's, even when they
    // also happen to be valid UTF-8: "专业" in GBK reads as "רҵ" in UTF-8.
    const Bytes gbkName = {0x09, 0x01, 0x00, 0x25, 0x04, 0xD7, 0xA8, 0xD2, 0xB5};
    const auto ansi = ServiceFromSdpBytes(Record({kClassSerialThenPush, gbkName}));
    ASSERT_TRUE(ansi);
    EXPECT_EQ(ansi->Name, "专业");
    const auto claimedUtf8 =
        ServiceFromSdpBytes(Record({kClassSerialThenPush, languageBase(0, 106), gbkName}));
    ASSERT_TRUE(claimedUtf8);
    EXPECT_EQ(claimedUtf8->Name, "רҵ");
}
