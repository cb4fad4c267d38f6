#include "platform/code_page.h"
#include "records/list_file.h"
#include "support/temp_dir.h"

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
