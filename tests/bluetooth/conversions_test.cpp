// Address forms, class-of-device texts, UUID names and the stacks' error texts.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/stack/name_text.h"

#include <gtest/gtest.h>

using namespace tumoli::bluetooth;

namespace {
// Returns the text of a BFError that f throws, or "(nothing)"; any other exception is not caught
// and fails the test.
std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const BFError& e) {
        return e.what();
    }
    return "(nothing)";
}
} // namespace

// TBFAddress holds its bytes least significant first: a[0] = 0x5E is the last pair of the text,
// and the integer form reads the six as 0x001A2B3C4D5E. ReverseAddress gives the other order.
TEST(Conversions, AddressForms) {
    const TBFAddress a{0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00};
    EXPECT_EQ(AddressToText(a), "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(TextToAddress("(00:1A:2B:3C:4D:5E)"), a);
    EXPECT_EQ(TextToAddress("(00:1a:2b:3c:4d:5e)"), a);
    EXPECT_EQ(AddressToInt64(a), 0x001A2B3C4D5Eull);
    EXPECT_EQ(Int64ToAddress(0x001A2B3C4D5Eull), a);
    EXPECT_EQ(ReverseAddress(a), (TBFAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(IrDAAddressFromText("(12:34:56:78)"), 0x12345678u);
    // A bad pair is quoted with a '$' prefix, as a hex integer parse reports it; a text cut short
    // after its first pair leaves an empty pair, hence just '$'.
    EXPECT_EQ(Raised([] { TextToAddress("(00:1G:2B:3C:4D:5E)"); }),
              "'$1G' is not a valid integer value");
    EXPECT_EQ(Raised([] { TextToAddress("(00"); }), "'$' is not a valid integer value");
}

// Letter case may be mixed, but parentheses, colons, hex digits and both ends are required; an
// empty text is refused here, though the transport's SetAddress takes it as a reset.
TEST(Conversions, AddressCheck) {
    EXPECT_EQ(Raised([] { CheckAddressText("(00:1a:2B:3c:4D:5e)"); }), "(nothing)");
    for (const char* bad : {"00:1A:2B:3C:4D:5E", "(00-1A-2B-3C-4D-5E)", "(00:1G:2B:3C:4D:5E)",
                            "(00:1A:2B:3C:4D:5E", ""})
        EXPECT_EQ(Raised([&] { CheckAddressText(bad); }), "Invalid Bluetooth address format.")
            << bad;
}

// With true the three low bytes swap order (0x0C025A becomes 0x5A020C); with false only the low 24
// bits are kept, dropping the 0xFF top byte.
TEST(Conversions, ClassOfDevice) {
    EXPECT_EQ(ConvertClassOfDevice(true, 0x0C025A), 0x5A020Cu);
    EXPECT_EQ(ConvertClassOfDevice(false, 0xFF5A020C), 0x5A020Cu);
    // Besides known classes, the table has values whose major or minor part has no text, each
    // falling back to "<Unknown> device class".
    const std::pair<uint32_t, const char*> texts[] = {{0x5A0204, "Phone Cellular"},
                                                      {0x5A020C, "Phone Smartphone"},
                                                      {0x000104, "Computer Desktop"},
                                                      {0x000444, "<Unknown> device class"},
                                                      {0, "<Unknown> device class"},
                                                      {0x000600, "<Unknown> device class"},
                                                      {0x000630, "<Unknown> device class"},
                                                      {0x000680, "Image Printer"},
                                                      {0x000300, "LAP Full"},
                                                      {0x000320, "LAP 17"},
                                                      {0x0003C0, "LAP 99"},
                                                      {0x0003E0, "<Unknown> device class"},
                                                      {0x000448, "AV Game or Toy"},
                                                      {0x0005C0, "Peripheral Key or Point"},
                                                      {0x000700, "<Unknown> device class"}};
    for (const auto& [cod, text] : texts)
        EXPECT_EQ(ClassOfDeviceText(cod), text) << std::hex << cod;
}

// UUIDByName matches names case-sensitively and gives the zero GUID when none matches. In the byte
// form the first field is big-endian, so short 0x0100 lands at bytes 2 and 3, and the "1000" group
// puts 0x10 at byte 6; UUIDFromBytes reads it back.
TEST(Conversions, Uuids) {
    EXPECT_EQ(UUIDName(UUIDFromShort(0x1105)), "OBEX Object Push");
    EXPECT_EQ(UUIDName(UUIDFromShort(0x1300)), "Unknown");
    EXPECT_EQ(UUIDByName("obex object push"), TGUID{});
    EXPECT_EQ(UUIDByName("OBEX Object Push"), UUIDFromShort(0x1105));
    EXPECT_EQ(ShortFromUUID(UUIDByName("SyncML Client")), 0x0002);
    EXPECT_EQ(KnownUUIDs().size(), 55u);
    EXPECT_EQ(UUIDToText(UUIDFromShort(0x0100)), "{00000100-0000-1000-8000-00805F9B34FB}");
    const auto bytes = UUIDToBytes(UUIDFromShort(0x0100));
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(bytes[6], 0x10);
    EXPECT_EQ(UUIDFromBytes(bytes.data()), UUIDFromShort(0x0100));
    EXPECT_EQ(TransportName(atCOM), "COM port");
}

// Codes 3 and 11 have table texts; 12 and 0xFFFFFFFF fall back to a numbered text, the latter
// printed unsigned. CheckBlueSoleilResult passes 1 and raises the table text for 5.
TEST(ErrorTexts, BlueSoleilCodesNeverReadPastTheTable) {
    EXPECT_EQ(BlueSoleilErrorText(3), "Bluetooth Not Ready.");
    EXPECT_EQ(BlueSoleilErrorText(11), "Device does not Exists.");
    EXPECT_EQ(BlueSoleilErrorText(12), "BlueSoleil error 12.");
    EXPECT_EQ(BlueSoleilErrorText(0xFFFFFFFF), "BlueSoleil error 4294967295.");
    EXPECT_EQ(Raised([] { CheckBlueSoleilResult(1); }), "(nothing)");
    EXPECT_EQ(Raised([] { CheckBlueSoleilResult(5); }), "Authentication failed.");
}

// A negative status is a failure even without a table text; zero and
// positive ones pass.
TEST(ErrorTexts, ToshibaStatus) {
    // A table text follows the code line after CRLF; -5 has none, so its error is the code line
    // alone.
    EXPECT_EQ(Raised([] { CheckToshibaResult(0); }), "(nothing)");
    EXPECT_EQ(Raised([] { CheckToshibaResult(7); }), "(nothing)");
    EXPECT_EQ(Raised([] { CheckToshibaResult(-3000); }),
              "TOSHIBA ERROR: -3000\r\nTosBtMng.exe not running");
    EXPECT_EQ(Raised([] { CheckToshibaResult(-1001); }), "TOSHIBA ERROR: -1001\r\nInquiry failure");
    EXPECT_EQ(Raised([] { CheckToshibaResult(-1088); }),
              "TOSHIBA ERROR: -1088\r\nBtGetDevicePropertyParam() failure");
    EXPECT_EQ(Raised([] { CheckToshibaResult(-5); }), "TOSHIBA ERROR: -5");
    // ToshibaErrorText gives an empty optional for a code with no text, such as -8.
    EXPECT_EQ(ToshibaErrorText(-1994).value_or(""),
              "SDP-Transaction failure(ErrCode=6:Insufficient Resource to satisfy Request)");
    EXPECT_FALSE(ToshibaErrorText(-8));
}

// CleanName turns CR, LF, tab, DEL and the C1 line break each into one space. Utf8Text replaces an
// invalid byte with U+FFFD. Utf16LeText drops a trailing odd byte (five bytes give "Pu"), and
// Utf16Text joins a surrogate pair into one four-byte character.
TEST(NameText, OutsideNamesBecomeCleanUtf8) {
    EXPECT_EQ(CleanName("Nokia\r\nX\t\x7F"), "Nokia  X  ");
    EXPECT_EQ(CleanName("a\xC2\x85z"), "a z"); // a C1 line break
    EXPECT_EQ(Utf8Text("ok\xFFok"), "ok\xEF\xBF\xBDok");
    EXPECT_EQ(AnsiText("\xC5\xB5\xBB\xF9\xD1\xC7"), "诺基亚");
    EXPECT_EQ(Utf16LeText(std::string("P\0u\0X", 5)), "Pu");
    EXPECT_EQ(Utf16Text(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("5273"), u"5273");
}
