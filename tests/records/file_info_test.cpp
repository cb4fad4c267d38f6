/*
 * Checks the tab-separated record line of a file entry and the helpers around it. FormatFileLine
 * writes fifteen fields and ParseFileLine reads them back into a TFileInfo. StateWord, FileNameOf
 * and the size-text functions supply texts that a record holds. The tests show which fields
 * survive a round trip, how flags and numbers are spelled, what damaged or short lines give, and
 * that control bytes in a text are blanked so a record stays one line with fourteen TABs.
 */
#include "records/file_info.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

using namespace tumoli::records;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {
// A record with every field filled, so a test can tell which fields a parse overwrote; fsToSend is
// written as state 1.
TFileInfo Sample() {
    TFileInfo r;
    r.Reserved = 0;
    r.State = fsToSend;
    r.Title = "周杰伦 - 青花瓷";
    r.FileName = "qhc.mp3";
    r.LocalPath = "/home/u/downloads/qhc.mp3";
    r.DownUrl = "http://portal.example/down/qhc.mp3";
    r.InfoUrl = "http://portal.example/info/1";
    r.SizeText = "2.50M";
    r.CreateTime = "2026-12-13 08:05:09";
    r.Checked = true;
    r.IconPath = "/app/gameIcons/qhc.jpg";
    return r;
}
} // namespace

TEST(FileInfo, LineRoundTripKeepsFieldsOneToFourteen) {
    TFileInfo r = Sample();
    r.Spare1 = "s1";
    r.Spare2 = "s2";
    r.Spare3 = "s3";
    r.ProgressNote = "45%";
    const std::string line = FormatFileLine(r);
    // Fifteen fields always give fourteen TABs; the tenth field, Checked, is written as -1 for
    // true.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 14);
    EXPECT_EQ(line, "0\t1\t周杰伦 - 青花瓷\tqhc.mp3\t/home/u/downloads/qhc.mp3\t"
                    "http://portal.example/down/qhc.mp3\thttp://portal.example/info/1\t2.50M\t"
                    "2026-12-13 08:05:09\t-1\t/app/gameIcons/qhc.jpg\ts1\ts2\ts3\t45%");
    TFileInfo back;
    ASSERT_EQ(ParseFileLine(line, back), LineParse::Ok);
    EXPECT_EQ(back.State, 1);
    EXPECT_EQ(back.Title, r.Title);
    EXPECT_EQ(back.LocalPath, r.LocalPath);
    EXPECT_EQ(back.CreateTime, r.CreateTime);
    EXPECT_TRUE(back.Checked);
    EXPECT_EQ(back.IconPath, r.IconPath);
    EXPECT_EQ(back.Spare3, "s3");
    EXPECT_EQ(back.ProgressNote, ""); // the text after the last TAB is not read
    // Formatting the parsed record again gives the same line without the three bytes of 45%, so it
    // ends in the TAB before an empty fifteenth field.
    EXPECT_EQ(FormatFileLine(back), line.substr(0, line.size() - 3));
}

TEST(FileInfo, CheckedIsMinusOneOrZero) {
    TFileInfo r;
    r.Checked = true;
    EXPECT_NE(FormatFileLine(r).find("\t-1\t"), std::string::npos);
    r.Checked = false;
    // For an empty record, Reserved and State are 0, Checked false writes 0 and every text is
    // empty.
    EXPECT_EQ(FormatFileLine(r), "0\t0\t\t\t\t\t\t\t\t0\t\t\t\t\t");
}

TEST(FileInfo, ParsingDamagedLines) {
    struct Case {
        std::string line;
        LineParse result;
    };
    // A line with exactly fourteen TABs parses. The Checked field takes -1 or True but not yes,
    // and the first two fields must be numbers; fewer TABs, including none, give TooFewFields.
    const Case cases[] = {
        {"0\t1\tt\tf\tp\td\ti\ts\tc\t-1\tic\t\t\t\t", LineParse::Ok},
        {"0\t1\tt\tf\tp\td\ti\ts\tc\tTrue\tic\t\t\t\t", LineParse::Ok},
        {"0\tx\tt\tf\tp\td\ti\ts\tc\t-1\tic\t\t\t\t", LineParse::BadNumber},
        {"a\t1\tt\tf\tp\td\ti\ts\tc\t-1\tic\t\t\t\t", LineParse::BadNumber},
        {"0\t1\tt\tf\tp\td\ti\ts\tc\tyes\tic\t\t\t\t", LineParse::BadNumber},
        {"0\t1\tt\tf", LineParse::TooFewFields},
        {"", LineParse::TooFewFields},
        {"no tabs at all", LineParse::TooFewFields},
    };
    for (const auto& c : cases) {
        TFileInfo r;
        EXPECT_EQ(ParseFileLine(c.line, r), c.result) << c.line;
    }
}

TEST(FileInfo, ShortLineLeavesLaterFieldsAsTheyWere) {
    TFileInfo r = Sample();
    // A field is stored only once a TAB ends it, so fields one to three are taken and the
    // unterminated fourth field is not.
    EXPECT_EQ(ParseFileLine("0\t4\tnew title\t", r), LineParse::TooFewFields);
    EXPECT_EQ(r.State, 4);
    EXPECT_EQ(r.Title, "new title");
    EXPECT_EQ(r.FileName, "qhc.mp3"); // not reached: kept
    EXPECT_EQ(r.IconPath, "/app/gameIcons/qhc.jpg");
}

TEST(FileInfo, ControlBytesInTextsCannotSplitTheRecord) {
    TFileInfo r = Sample();
    r.Title = "evil\ttitle\r\nwith breaks";
    r.LocalPath = std::string("/home/u/A.mp3\0evil\x1b\x7f.mp3", 24);
    r.DownUrl = "http://h/\x01x";
    // Each TAB, CR, LF, zero byte, DEL or other byte below 0x20 in a text becomes one space, so
    // the title's TAB gives one space and its CR LF two.
    const std::string line = FormatFileLine(r);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 14);
    EXPECT_EQ(std::count_if(line.begin(), line.end(),
                            [](char c) {
                                return c != '\t' &&
                                       (static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
                            }),
              0);
    TFileInfo back;
    ASSERT_EQ(ParseFileLine(line, back), LineParse::Ok);
    EXPECT_EQ(back.Title, "evil title  with breaks");
    EXPECT_EQ(back.LocalPath, "/home/u/A.mp3 evil  .mp3");
    EXPECT_EQ(back.DownUrl, "http://h/ x");
    EXPECT_EQ(back.FileName, r.FileName);
}

TEST(FileInfo, StateWords) {
    EXPECT_EQ(StateWord(fsDownloading), "下载");
    EXPECT_EQ(StateWord(fsToSend), "待发送");
    EXPECT_EQ(StateWord(fsSent), "发送成功");
    EXPECT_EQ(StateWord(fsSendFailed), "发送失败");
    EXPECT_EQ(StateWord(fsDownloadFailed), "下载失败");
    EXPECT_EQ(StateWord(fsRecycled), "回收站");
    EXPECT_EQ(StateWord(fsMissing), "不存在");
    // A state outside 0 to 6 has no word.
    EXPECT_EQ(StateWord(7), "");
}

TEST(FileInfo, FileNameOf) {
    EXPECT_EQ(FileNameOf("/a/b/c.mp3"), "c.mp3");
    // The name is the text after the last slash, so a trailing slash gives an empty name.
    EXPECT_EQ(FileNameOf("/a/b/"), "");
    EXPECT_EQ(FileNameOf("c.mp3"), ""); // no separator: empty
}

TEST(FileInfo, SizeTexts) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Units step by 1000, not 1024, and digits are cut, not rounded. For example, 123456789 bytes
    // shows as 123.45M and 999999 bytes as 999K; zero and negative counts have words of their own.
    const Case cases[] = {
        {2500000, "2.50M"},     {1050000, "1.05M"}, {1000000, "1.00M"}, {1009999, "1.00M"},
        {123456789, "123.45M"}, {999999, "999K"},   {1000, "1K"},       {999, "999B"},
        {512, "512B"},          {1, "1B"},          {0, "空"},          {-1, "无效"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeTextOfBytes(c.bytes), c.text) << c.bytes;
}

TEST(FileInfo, SizeTextOfFiles) {
    TempDir dir;
    WriteFile(dir / "empty", "");
    WriteFile(dir / "small", std::string(512, 'x'));
    WriteFile(dir / "ro", "abc");
    ::chmod((dir / "ro").c_str(), 0444);
    EXPECT_EQ(SizeTextOf(dir / "empty"), "空");
    EXPECT_EQ(SizeTextOf(dir / "small"), "512B");
    EXPECT_EQ(SizeTextOf(dir / "missing"), "无效");
    // A read-only file gives the invalid word, as a missing path or a folder does, rather than its
    // size.
    EXPECT_EQ(SizeTextOf(dir / "ro"), "无效");
    EXPECT_EQ(SizeTextOf(dir.Path()), "无效");
}

TEST(FileInfo, NewLines) {
    TempDir dir;
    WriteFile(dir / "song.mp3", std::string(2500, 'x'));
    TFileInfo r;
    ASSERT_EQ(ParseFileLine(NewLocalFileLine(dir / "song.mp3", fsToSend), r), LineParse::Ok);
    EXPECT_EQ(r.State, 1);
    EXPECT_EQ(r.Title, "song.mp3");
    EXPECT_EQ(r.FileName, "song.mp3");
    EXPECT_EQ(r.LocalPath, dir / "song.mp3");
    EXPECT_EQ(r.DownUrl, "");
    // 2500 bytes is 2.5K, cut to 2K.
    EXPECT_EQ(r.SizeText, "2K");
    EXPECT_TRUE(r.Checked);
    EXPECT_TRUE(std::regex_match(r.CreateTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    const std::string task = NewTaskLine("青花瓷", "/d/qhc.mp3", fsDownloading, "http://h/qhc.mp3",
                                         "http://h/i", "", "/app/gameIcons/q.jpg");
    ASSERT_EQ(ParseFileLine(task, r), LineParse::Ok);
    EXPECT_EQ(r.State, 0);
    EXPECT_EQ(r.Title, "青花瓷");
    // NewTaskLine takes FileName from the last part of the path and leaves the three spare fields
    // empty.
    EXPECT_EQ(r.FileName, "qhc.mp3");
    EXPECT_EQ(r.DownUrl, "http://h/qhc.mp3");
    EXPECT_EQ(r.InfoUrl, "http://h/i");
    EXPECT_EQ(r.SizeText, "");
    EXPECT_EQ(r.IconPath, "/app/gameIcons/q.jpg");
    EXPECT_EQ(r.Spare1 + r.Spare2 + r.Spare3, "");
}
