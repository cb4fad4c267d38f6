/*
 * Checks the helpers that turn a file record into properties text: the state captions looked up by
 * number, the nine CRLF-joined lines the copy action builds from DescribeRecord's result, and the
 * choice of thumbnail picture. The thumbnail cases write real files into a temporary folder,
 * because the choice depends on each file's extension, whether it exists and whether it is empty.
 */
#include "app/file_properties.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli;
using namespace tumoli::app;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {

TEST(FileProperties, StateCaptions) {
    // Seven states, indexed 0 to 6. Caption 0 keeps a trailing blank that the others lack, and
    // that blank also appears in the copied text below.
    const char* const expected[] = {"状态:下载中 ",  "状态:待发送",   "状态:发送成功",
                                    "状态:发送失败", "状态:下载失败", "状态:回收站",
                                    "状态:不存在"};
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(StateCaption(s), expected[s]) << s;
}

TEST(FileProperties, CopiedInformationIsNineLines) {
    records::TFileInfo r;
    r.Title = "铃声";
    r.FileName = "a.mid";
    r.LocalPath = "/dl/a.mid";
    r.DownUrl = "http://h/a.mid";
    r.SizeText = "12K";
    r.CreateTime = "2026-12-13 08:00:00";
    // An empty type argument gives the unknown-type caption. A non-empty one is placed after the
    // same prefix unchanged, as the check after the copied text shows.
    const auto p = DescribeRecord(r, "");
    EXPECT_EQ(p.FileType, "文件类型:未知文件类型");
    EXPECT_EQ(CopyInfoText(p),
              "铃声\r\n文件类型:未知文件类型\r\n文件大小:12K\r\n状态:下载中 \r\n"
              "文件名:a.mid\r\n创建时间:2026-12-13 08:00:00\r\n存放路径:/dl/a.mid\r\n"
              "下载地址:http://h/a.mid\r\n相关信息:");
    EXPECT_EQ(DescribeRecord(r, "MIDI 音频").FileType, "文件类型:MIDI 音频");
    // Without a title the first line is there, empty.
    r.Title.clear();
    EXPECT_EQ(CopyInfoText(DescribeRecord(r, "")).substr(0, 2), "\r\n");
}

TEST(FileProperties, ThumbnailPrefersTheLocalPictureThenTheIcon) {
    TempDir dir;
    WriteFile(dir / "p.BMP", "BM....");
    WriteFile(dir / "empty.jpg", "");
    WriteFile(dir / "icon.png", "png");
    WriteFile(dir / "song.mp3", "ID3");
    struct Case {
        std::string local, icon;
        std::optional<std::string> expected;
    } const cases[] = {
        {dir / "p.BMP", "", dir / "p.BMP"},
        {dir / "p.BMP", dir / "icon.png", dir / "p.BMP"},
        {dir / "song.mp3", dir / "icon.png", dir / "icon.png"},
        {dir / "empty.jpg", dir / "icon.png", dir / "icon.png"},
        {dir / "missing.jpg", dir / "missing.png", std::nullopt},
        {dir / "song.mp3", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local + " " + c.icon);
        records::TFileInfo r;
        r.LocalPath = c.local;
        r.IconPath = c.icon;
        EXPECT_EQ(ThumbnailSource(r), c.expected);
    }
}

} // namespace
