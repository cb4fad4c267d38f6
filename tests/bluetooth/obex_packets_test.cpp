// The request packets as bytes, and how an object name is fitted into the
// phone's packet size.

#include "bluetooth/transfer/obex/obex_packets.h"

#include <gtest/gtest.h>

using namespace tumoli::bluetooth;
using Bytes = std::vector<uint8_t>;

// Each packet starts with an opcode and a big-endian length that counts the whole packet, so
// CONNECT is 7 bytes and carries the offered maximum in its last two bytes: 512 gives 0x02 0x00.
// For a body start of 1018 data bytes, the packet length is 1018 + 6 = 1024 (0x0400) and the body
// header length is 1018 + 3 = 1021 (0x03FD).
TEST(ObexPackets, FixedPackets) {
    EXPECT_EQ(BuildConnect(512), (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0x02, 0x00}));
    EXPECT_EQ(BuildConnect(65535), (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(BuildDisconnect(), (Bytes{0x81, 0x00, 0x03}));
    EXPECT_EQ(BuildAbort(), (Bytes{0xFF, 0x00, 0x03}));
    EXPECT_EQ(BuildFinalPut(), (Bytes{0x82, 0x00, 0x06, 0x49, 0x00, 0x03}));
    uint8_t body[6];
    WriteBodyPutStart(body, 1018);
    EXPECT_EQ(Bytes(body, body + 6), (Bytes{0x02, 0x04, 0x00, 0x48, 0x03, 0xFD}));
}

// The 19 bytes are the 3-byte start, then the 5-byte length header (0xC3 and four bytes), then the
// name header: 0x01 with its length 11, which is its 3-byte start plus 4 units of 2 bytes, the
// terminator included.
TEST(ObexPackets, FirstPutCarriesLengthAndTheTerminatedName) {
    EXPECT_EQ(BuildFirstPut(0x01020304, TerminatedName(u"a.b")),
              (Bytes{0x02, 0x00, 0x13, 0xC3, 0x01, 0x02, 0x03, 0x04, 0x01, 0x00, 0x0B, 0x00, 'a',
                     0x00, '.', 0x00, 'b', 0x00, 0x00}));
    // Each Chinese character is one unit, high byte first.
    const Bytes chinese = BuildFirstPut(0, TerminatedName(u"铃声"));
    // Offset 11 skips the 3-byte packet start, the 5-byte length header and the 3-byte name header
    // start.
    EXPECT_EQ(Bytes(chinese.begin() + 11, chinese.end()),
              (Bytes{0x94, 0xC3, 0x58, 0xF0, 0x00, 0x00}));
    // A name that ends in 0 already gets no second terminator.
    EXPECT_EQ(TerminatedName(std::u16string(u"ab\0", 3)), std::u16string(u"ab\0", 3));
    EXPECT_EQ(TerminatedName(u""), std::u16string(1, u'\0'));
}

TEST(ObexPackets, NamesAreShortenedAtTheStemToFitThePhone) {
    struct Case {
        const char* what;
        std::u16string name;
        uint16_t peerMax;
        std::optional<std::u16string> fitted; // without terminator
    };
    const std::u16string longStem(300, u'n');
    const std::u16string emoji = u"\U0001F600"; // a surrogate pair
    // With 121 units left for the name, ".mp3" leaves 117 for the stem. In the pair cases, 116 + 2
    // + 4 units is one too many, and a cut would split the pair, so the whole pair goes. At 12
    // bytes even the terminator alone needs 13, and at 15 only one unit fits before it.
    const Case cases[] = {
        {"fits", u"song.mp3", 255, u"song.mp3"},
        // 255 bytes: 11 fixed + 2 per unit, terminator included: 122 units.
        {"long stem", longStem + u".mp3", 255, longStem.substr(0, 117) + u".mp3"},
        {"no extension", longStem, 255, longStem.substr(0, 121)},
        {"leading dot is no extension", u"." + longStem, 255, (u"." + longStem).substr(0, 121)},
        {"pair kept whole", std::u16string(116, u'a') + emoji + u".mp3", 255,
         std::u16string(116, u'a') + u".mp3"},
        {"pair fits", std::u16string(115, u'a') + emoji + u".mp3", 255,
         std::u16string(115, u'a') + emoji + u".mp3"},
        {"extension too long", u"a." + longStem, 255, std::nullopt},
        {"nothing fits", u"a", 12, std::nullopt},
        {"one unit", u"ab", 15, u"a"},
    };
    for (const Case& c : cases) {
        const auto got = FitName(TerminatedName(c.name), c.peerMax);
        if (!c.fitted) {
            EXPECT_FALSE(got) << c.what;
            continue;
        }
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(*got, TerminatedName(*c.fitted)) << c.what;
        // Whatever FitName returns must give a first PUT no longer than the phone's maximum.
        EXPECT_LE(FirstPutLength(*got), c.peerMax) << c.what;
    }
}
