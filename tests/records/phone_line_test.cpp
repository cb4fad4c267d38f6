/*
 * Checks the phone line format: a type digit from the Bluetooth class of device, then the address
 * in parentheses, then the name.
 */
#include "records/phone_line.h"

#include <gtest/gtest.h>

using namespace tumoli::records;

TEST(PhoneLine, DigitFromMajorDeviceClass) {
    struct Case {
        uint32_t cod;
        char digit;
    };
    // The digit follows the major device class in bits 8 to 12: phone gives 0, network access 1,
    // computer 2 and anything else 3.
    const Case cases[] = {
        {0x5A020C, '0'}, // smartphone: major class 2
        {0x000300, '1'}, // LAN/network access point
        {0x00010C, '2'}, // laptop: computer
        {0x240404, '3'}, // audio headset
        {0x000000, '3'}, // miscellaneous
        {0x001F00, '3'}, // uncategorised
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceTypeDigit(c.cod), c.digit) << std::hex << c.cod;
}

TEST(PhoneLine, FormatAndParse) {
    const std::string line = FormatPhoneLine('0', "(00:1A:2B:3C:4D:5E)", "我的手机 N73");
    EXPECT_EQ(line, "0(00:1A:2B:3C:4D:5E)我的手机 N73");
    const auto p = ParsePhoneLine(line);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->IconIndex, 0);
    EXPECT_EQ(p->Address, "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(p->Name, "我的手机 N73");

    const auto nameless = ParsePhoneLine("3(00:00:00:00:00:01)");
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->IconIndex, 3);
    EXPECT_EQ(nameless->Name, "");
    // An address without its closing parenthesis, or an empty line, cannot be parsed.
    EXPECT_FALSE(ParsePhoneLine("0(00:1A:2B"));
    EXPECT_FALSE(ParsePhoneLine(""));
}
