/*
 * Tests text-to-number and text-to-truth conversion: StrToInt gives no value unless the text is a
 * whole 32-bit number, StrToIntDef falls back to a given default, and StrToBool accepts numbers
 * and the words true and false.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

using namespace tumoli::platform;

TEST(NumberText, WholeNumbers) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // Hex takes a 0x or $ prefix, and $FFFFFFFF maps its 32-bit pattern to -1. Decimal 2147483648
    // and nine hex digits overflow and fail. Leading blanks pass; trailing ones do not.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-1", -1},
        {"+7", 7},
        {"  12", 12},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$10", 16},
        {"$FFFFFFFF", -1},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"1 ", std::nullopt},
        {"-", std::nullopt},
        {"0x123456789", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(StrToIntDef("x", 5), 5);
}

TEST(NumberText, TruthValues) {
    struct Case {
        const char* text;
        std::optional<bool> value;
    };
    // Any nonzero number is true, the words match in any case, and other words give no value.
    const Case cases[] = {{"-1", true},   {"1", true},           {"0", false},
                          {"True", true}, {"TRUE", true},        {"false", false},
                          {"7", true},    {"yes", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(StrToBool(c.text), c.value) << c.text;
}
