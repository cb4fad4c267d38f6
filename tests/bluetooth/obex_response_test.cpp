// The response decoder on bytes: what passes, and fixtures of malformed
// responses that must end in an error (never a read past the packet, never a
// loop), fed whole and, for the packet start, split at every point.

#include "bluetooth/transfer/obex/obex_response.h"

#include <gtest/gtest.h>
#include <vector>

using namespace tumoli::bluetooth;
using Bytes = std::vector<uint8_t>;

namespace {

// Wraps the vector in a span, so each fixture can stay a braced byte list, and decodes as an
// ordinary response unless told otherwise.
ObexDecoded Decode(const Bytes& b, ObexResponseKind kind = ObexResponseKind::Ordinary) {
    return DecodeResponse(std::span(b.data(), b.size()), kind);
}

} // namespace

// A bare 3-byte response decodes with no headers and no Description, and Continue (0x90) passes as
// well. Only the Connect kind reads bytes 5 and 6 as the phone's maximum.
TEST(ObexResponse, ReadsCodesLengthsAndTheConnectMaximum) {
    const ObexDecoded ok = Decode({0xA0, 0x00, 0x03});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.Response->Code, 0xA0);
    EXPECT_EQ(ok.Response->Length, 3);
    EXPECT_FALSE(ok.Response->Description);
    EXPECT_TRUE(Decode({0x90, 0x00, 0x03}));

    const ObexDecoded connect =
        Decode({0xA0, 0x00, 0x07, 0x10, 0x00, 0xFF, 0xFF}, ObexResponseKind::Connect);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect.Response->PeerMaxPacket, 65535);
}

// The top two bits of each header id choose its layout, as in OBEX: 0x97 carries one value byte,
// 0xCB four, and 0x42 and 0x05 carry a 2-byte length that counts their own 3-byte start. That
// gives 0x42 length 4 for the single 'x', and 0x05 length 9 for "No" plus its terminator. The
// whole packet is 0x1A = 26 bytes.
TEST(ObexResponse, FindsTheDescriptionBehindOtherHeaders) {
    // A one-byte header (0x97), a four-byte one (0xCB), a byte sequence (0x42),
    // then the Description "No" and a second Description that is ignored.
    const Bytes b = {0xC3, 0x00, 0x1A, 0x97, 0x01, 0xCB, 0x00, 0x00, 0x00, 0x01, 0x42, 0x00, 0x04,
                     'x',  0x05, 0x00, 0x09, 0x00, 'N',  0x00, 'o',  0x00, 0x00, 0x05, 0x00, 0x03};
    const ObexDecoded d = Decode(b);
    ASSERT_TRUE(d) << d.Error.Text();
    EXPECT_EQ(d.Response->Description, "No");
}

TEST(ObexResponse, DescriptionsLoseControlCharactersAndAreCapped) {
    // The packet length (bytes 1–2) and the header length (bytes 4–5) are zero here and are filled
    // in once the text is appended. The header starts at offset 3, so its length is the packet
    // size less 3.
    std::vector<uint8_t> b = {0xC3, 0, 0, 0x05, 0, 0};
    std::u16string text = u"磁盘\n已满\x1b[31m";
    text += std::u16string(500, u'x');
    for (const char16_t u : text) {
        b.push_back(static_cast<uint8_t>(u >> 8));
        b.push_back(static_cast<uint8_t>(u));
    }
    b.push_back(0);
    b.push_back(0);
    const size_t header = b.size() - 3;
    b[1] = static_cast<uint8_t>(b.size() >> 8);
    b[2] = static_cast<uint8_t>(b.size());
    b[4] = static_cast<uint8_t>(header >> 8);
    b[5] = static_cast<uint8_t>(header);
    const ObexDecoded d = Decode(b);
    ASSERT_TRUE(d) << d.Error.Text();
    const std::string& desc = *d.Response->Description;
    // The newline and the escape byte are dropped, but the printable rest of the escape sequence
    // stays, and the text comes out as UTF-8.
    EXPECT_EQ(desc.rfind("磁盘已满[31m", 0), 0u) << desc;
    EXPECT_EQ(desc.find('\n'), std::string::npos);
    EXPECT_EQ(desc.find('\x1b'), std::string::npos);
    // 4 Chinese characters, "[31m", then x up to the cap.
    EXPECT_EQ(desc.size(), 4 * 3 + 4 + (kDescriptionCap - 8));
}

// At is the offset where decoding stopped. It is 0 for too few bytes, 1 for the length field, 3
// where the first header starts, and 7 in the connect case, whose headers start after the 7 fixed
// bytes. "header past end" declares 9 bytes where only 4 remain.
TEST(ObexResponse, MalformedResponsesEndInAnErrorAtTheRightPlace) {
    struct Case {
        const char* name;
        Bytes bytes;
        ObexResponseKind kind;
        ObexDecodeError::Kind what;
        size_t at;
    };
    using K = ObexDecodeError;
    const auto ord = ObexResponseKind::Ordinary;
    const auto con = ObexResponseKind::Connect;
    const Case cases[] = {
        {"empty", {}, ord, K::ShortStart, 0},
        {"two bytes", {0xA0, 0x00}, ord, K::ShortStart, 0},
        {"length 0", {0xA0, 0x00, 0x00}, ord, K::LengthBelowStart, 1},
        {"length 2", {0xA0, 0x00, 0x02}, ord, K::LengthBelowStart, 1},
        {"longer than received", {0xA0, 0x00, 0x05, 0x00}, ord, K::LengthMismatch, 1},
        {"shorter than received", {0xA0, 0x00, 0x03, 0x00}, ord, K::LengthMismatch, 1},
        {"connect of 6", {0xA0, 0x00, 0x06, 0x10, 0x00, 0x04}, con, K::ShortConnect, 0},
        {"connect of 3", {0xA0, 0x00, 0x03}, con, K::ShortConnect, 0},
        {"header length 0", {0xC3, 0x00, 0x06, 0x05, 0x00, 0x00}, ord, K::HeaderLength, 3},
        {"header length 2", {0xC3, 0x00, 0x06, 0x05, 0x00, 0x02}, ord, K::HeaderLength, 3},
        {"header past end", {0xC3, 0x00, 0x07, 0x42, 0x00, 0x09, 0x00}, ord, K::HeaderLength, 3},
        {"header id alone", {0xC3, 0x00, 0x04, 0x05}, ord, K::HeaderCut, 3},
        {"header length cut", {0xC3, 0x00, 0x05, 0x05, 0x00}, ord, K::HeaderCut, 3},
        {"one-byte header cut", {0xC3, 0x00, 0x04, 0x97}, ord, K::HeaderCut, 3},
        {"four-byte header cut", {0xC3, 0x00, 0x06, 0xCB, 0x00, 0x00}, ord, K::HeaderCut, 3},
        {"connect header cut",
         {0xA0, 0x00, 0x09, 0x10, 0x00, 0x04, 0x00, 0x46, 0x00},
         con,
         K::HeaderCut,
         7},
    };
    for (const Case& c : cases) {
        const ObexDecoded d = Decode(c.bytes, c.kind);
        EXPECT_FALSE(d) << c.name;
        EXPECT_EQ(d.Error.What, c.what) << c.name << ": " << d.Error.Text();
        EXPECT_EQ(d.Error.At, c.at) << c.name;
        EXPECT_FALSE(d.Error.Text().empty()) << c.name;
    }
}

TEST(ObexResponse, ThePacketStartSplitAnywhereNeedsAllThreeBytes) {
    const Bytes start = {0x90, 0x01, 0x02};
    // Cuts of 0, 1 and 2 bytes must all fail as ShortStart, and only all 3 bytes give the
    // big-endian length 0x0102 = 258.
    for (size_t cut = 0; cut <= start.size(); ++cut) {
        const ObexPacketLength l = ReadPacketLength(std::span(start.data(), cut));
        if (cut < 3) {
            EXPECT_FALSE(l) << cut;
            EXPECT_EQ(l.Error.What, ObexDecodeError::ShortStart) << cut;
        } else {
            ASSERT_TRUE(l);
            EXPECT_EQ(*l.Length, 0x0102);
        }
    }
}

TEST(ObexResponse, ErrorTextsKeepTheirFormat) {
    // The text is "OBEX Error: ($code) name", then "\n\r", then the Description, which may be
    // empty. A code with no name gives "Unknown Error", and a success code reported as an error
    // reads as unexpected.
    EXPECT_EQ(ObexErrorText(0xC4, ""), "OBEX Error: ($C4) Not Found\n\r");
    EXPECT_EQ(ObexErrorText(0xC3, "Full"), "OBEX Error: ($C3) Forbidden\n\rFull");
    EXPECT_EQ(ResponseText(0xB0), "Multiple Choises");
    EXPECT_EQ(ResponseText(0xE1), "Database Locked");
    EXPECT_EQ(ResponseText(0xD6), "Unknown Error");
    EXPECT_EQ(ResponseText(0xA0), "Unexpected Success");
}
