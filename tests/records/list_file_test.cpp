#include "platform/code_page.h"
#include "records/list_file.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::records;
using tumoli::test::ReadFile;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

TEST(ListFile, Splitting) {
    struct Case {
        std::string bytes;
        TextList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},                     // LF then a lone CR: two breaks
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}}, // a zero byte ends the text
        {"a\rb\rc\r", {"a", "b", "c"}},                 // CR alone, as old lists have it
        {"\r\r\n\n", {"", "", ""}},
        {"a\nb\nc\rd\re\r\nf", {"a", "b", "c", "d", "e", "f"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitListText(c.bytes), c.lines);
}

TEST(ListFile, SaveWritesGbkWithCrLfAfterEveryLine) {
    TempDir dir;
    const TextList lines = {"0\t1\t铃声", "", "x"};
    ASSERT_TRUE(SaveListFile(dir / "Current.btd", lines));
    EXPECT_EQ(ReadFile(dir / "Current.btd"),
              "0\t1\t" + tumoli::platform::Utf8ToGbk("铃声") + "\r\n\r\nx\r\n");
    TextList back;
    ASSERT_EQ(LoadListFile(dir / "Current.btd", back), ListLoad::Loaded);
    EXPECT_EQ(back, lines);

    ASSERT_TRUE(SaveListFile(dir / "Empty.btd", {}));
    EXPECT_EQ(ReadFile(dir / "Empty.btd"), "");
}

TEST(ListFile, MissingAndUnreadableFiles) {
    TempDir dir;
    TextList lines = {"stale"};
    EXPECT_EQ(LoadListFile(dir / "none.btd", lines), ListLoad::Missing);
    EXPECT_TRUE(lines.empty());
    // A folder in place of the file cannot be read as one.
    ASSERT_EQ(::mkdir((dir / "Current.btd").c_str(), 0755), 0);
    lines = {"stale"};
    EXPECT_EQ(LoadListFile(dir / "Current.btd", lines), ListLoad::Unreadable);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(SetAsideUnreadable(dir / "Current.btd"), dir / "Current.btd.unreadable");
    ASSERT_EQ(::mkdir((dir / "Current.btd").c_str(), 0755), 0);
    EXPECT_EQ(SetAsideUnreadable(dir / "Current.btd"), dir / "Current.btd.unreadable.2");
}

TEST(ListFile, AZeroByteEndsTheLinesAndMarksTheFileDamaged) {
    TempDir dir;
    WriteFile(dir / "c.btd", std::string("a\r\nb\0c\r\nd\r\n", 11));
    TextList lines;
    EXPECT_EQ(LoadListFile(dir / "c.btd", lines), ListLoad::Damaged);
    EXPECT_EQ(lines, (TextList{"a", "b"}));
    EXPECT_EQ(SetAside(dir / "c.btd", ".damaged"), dir / "c.btd.damaged");
    EXPECT_EQ(ReadFile(dir / "c.btd.damaged"), std::string("a\r\nb\0c\r\nd\r\n", 11));
}

TEST(ListFile, DamagedBytesSurviveLoadAndSave) {
    TempDir dir;
    const std::string raw = "0\t1\t\xB4\xFD\xFF\x81\r\nok\r\n";
    WriteFile(dir / "h.btd", raw);
    TextList lines;
    ASSERT_EQ(LoadListFile(dir / "h.btd", lines), ListLoad::Loaded);
    ASSERT_TRUE(SaveListFile(dir / "h.btd", lines));
    EXPECT_EQ(ReadFile(dir / "h.btd"), raw);
}

// A long list is split and converted line by line in one pass: it must
// load exactly as the whole text converted and then split, with every kind
// of break, damaged bytes and a zero byte, and save back byte for byte.
namespace {
// The lines as a plain search for each CR or LF finds them.
TextList PlainSplit(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    TextList lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t brk = std::min(text.find_first_of("\r\n", pos), text.size());
        lines.emplace_back(text.substr(pos, brk - pos));
        if (brk == text.size()) break;
        pos = brk + (text.compare(brk, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}
} // namespace

TEST(ListFile, ALongListLoadsAsTheWholeTextWould) {
    TempDir dir;
    std::string body;
    for (int i = 0; body.size() < 200000; ++i)
        body += tumoli::platform::Utf8ToGbk("待发送 铃声" + std::to_string(i) + ".mp3|") +
                (i % 11 == 0 ? "\x81\x20\xFF" : "") +
                (i % 3 == 0   ? "\r\n"
                 : i % 3 == 1 ? "\r"
                              : "\n") +
                (i % 17 == 0 ? "\r\n\n" : "");
    struct Case {
        const char* name;
        std::string bytes;
        ListLoad load;
    };
    const Case cases[] = {
        {"breaks", body + "last", ListLoad::Loaded},
        {"zero", body + std::string("cut\0after\r\n", 11), ListLoad::Damaged},
        // CR alone after every line: each line's end is found without a
        // scan to the end of the text.
        {"cr only", std::string(100000, '\r') + body, ListLoad::Loaded},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        WriteFile(path, c.bytes);
        TextList lines;
        ASSERT_EQ(LoadListFile(path, lines), c.load) << c.name;
        EXPECT_EQ(lines, PlainSplit(tumoli::platform::GbkToUtf8(c.bytes))) << c.name;
        ASSERT_TRUE(SaveListFile(path, lines));
        TextList again;
        ASSERT_EQ(LoadListFile(path, again), ListLoad::Loaded);
        EXPECT_EQ(again, lines) << c.name;
    }
}
