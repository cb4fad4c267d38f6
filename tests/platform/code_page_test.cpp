#include "platform/code_page.h"

#include <gtest/gtest.h>

using namespace tumoli::platform;

TEST(CodePage, ChineseTextRoundTrips) {
    const std::string utf8 = "待发送 铃声.mp3 回收站";
    const std::string gbk = Utf8ToGbk(utf8);
    // 待 is B4 FD in GBK.
    EXPECT_EQ(gbk.substr(0, 2), "\xB4\xFD");
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(CodePage, AsciiPassesUnchanged) {
    EXPECT_EQ(GbkToUtf8("abc\t123\r\n"), "abc\t123\r\n");
    EXPECT_EQ(Utf8ToGbk("abc\t123\r\n"), "abc\t123\r\n");
}

TEST(CodePage, InvalidGbkBytesSurviveARoundTrip) {
    // A lone lead byte at the end, an invalid pair and a byte GBK never uses.
    for (const std::string& raw : {std::string("ab\x81"), std::string("\x81\x20x"),
                                   std::string("\xFF\xFF"), std::string("\x80 \xB4\xFD")}) {
        const std::string utf8 = GbkToUtf8(raw);
        EXPECT_NE(utf8, raw);
        EXPECT_EQ(Utf8ToGbk(utf8), raw) << "for " << utf8;
    }
}

TEST(CodePage, UnencodableTextBecomesQuestionMarks) {
    EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
    EXPECT_EQ(Utf8ToGbk("a\xC3(b"), "a?(b"); // invalid UTF-8
    EXPECT_EQ(Utf8ToGbk("\xE4\xB8"), "??");  // truncated sequence
}

TEST(CodePage, LongMixedTextIsConvertedWhole) {
    std::string utf8;
    for (int i = 0; i < 5000; ++i)
        utf8 += "手机铃声-" + std::to_string(i) + ";";
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(utf8)), utf8);
}

TEST(CodePage, Utf8Validity) {
    for (const char* good : {"", "abc", "手机", "😀", "\xC2\x80"})
        EXPECT_TRUE(IsValidUtf8(good)) << good;
    for (const char* bad :
         {"\xC0\xAF", "\xE4\xB8", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC4\xE3", "\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

// Long texts go through lookup tables made from iconv, short ones through
// iconv itself: both must give the same bytes for every input, valid or not.
TEST(CodePage, TheTablesConvertExactlyAsIconvDoes) {
    std::string fed, viaTable;
    const auto gbkSame = [&](const std::string& gbk) {
        viaTable.clear();
        AppendGbkAsUtf8(gbk, viaTable);
        return viaTable == GbkToUtf8(gbk); // below the length that takes the tables
    };
    // Every byte, every pair, and each pair with a lone byte after it.
    for (int a = 0; a < 256; ++a) {
        ASSERT_TRUE(gbkSame(std::string(1, static_cast<char>(a)))) << a;
        for (int b = 0; b < 256; ++b) {
            fed = {static_cast<char>(a), static_cast<char>(b)};
            ASSERT_TRUE(gbkSame(fed)) << a << " " << b;
            ASSERT_TRUE(gbkSame(fed + "\x81")) << a << " " << b;
        }
    }
    const auto utf8Same = [&](const std::string& utf8) {
        viaTable.clear();
        AppendUtf8AsGbk(utf8, viaTable);
        return viaTable == Utf8ToGbk(utf8);
    };
    // Every code point up to U+FFFF (surrogates' bytes included: no UTF-8),
    // the raw-byte placeholders among them, then broken and distant forms.
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        fed.clear();
        if (cp < 0x80) {
            fed += static_cast<char>(cp);
        } else if (cp < 0x800) {
            fed += static_cast<char>(0xC0 | (cp >> 6));
            fed += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            fed += static_cast<char>(0xE0 | (cp >> 12));
            fed += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            fed += static_cast<char>(0x80 | (cp & 0x3F));
        }
        ASSERT_TRUE(utf8Same("a" + fed + "b")) << cp;
    }
    // Beyond U+FFFF: all of plane 14 (tags, which the converter drops) and a
    // sample of the others.
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += (cp >> 16) == 14 ? 1 : 61) {
        fed = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        ASSERT_TRUE(utf8Same("a" + fed + "b")) << std::hex << cp;
    }
    for (const char* odd :
         {"\xC0\xAF", "\xE4\xB8", "\xE4\xB8x", "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "\xEF\x9E",
          "\xEF\x9Fx", "\x80\x80", "\xFF", "\xE4\xEF\x9E\x80"})
        EXPECT_TRUE(utf8Same(odd)) << odd;
}

TEST(CodePage, LongTextsTakeTheTablesAndKeepEveryByte) {
    // Past the length where the tables take over: a list's worth of mixed
    // text with damaged bytes still comes back byte for byte.
    std::string gbk;
    for (int i = 0; gbk.size() < 20000; ++i)
        gbk += Utf8ToGbk("手机铃声 " + std::to_string(i) + " ") + (i % 7 ? "" : "\x81\x20\xFF");
    const std::string utf8 = GbkToUtf8(gbk);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
    std::string piecewise;
    AppendGbkAsUtf8(gbk.substr(0, 100), piecewise);
    EXPECT_EQ(piecewise, GbkToUtf8(gbk.substr(0, 100)));
}
