/*
 * Checks the texts a list row shows for a record: the two-line caption, the caption during a
 * transfer or for a damaged line, the 20-byte cut of a long first line, the thumbnail choice, the
 * list header and a paired phone's row.
 */
#include "records/file_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli::records;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {
TFileInfo Rec(int state, std::string title = "青花瓷") {
    TFileInfo r;
    r.State = state;
    r.Title = std::move(title);
    r.FileName = "qhc.mp3";
    r.SizeText = "2.50M";
    return r;
}
} // namespace

TEST(FileRows, CaptionsAndStateWords) {
    struct Case {
        int state;
        FileView view;
        const char* caption;
    };
    // State 0 reads 下载 in the current view but 下载中 in the recycle view; in each case four spaces
    // separate size and word.
    const Case cases[] = {
        {0, FileView::Current, "青花瓷\r\n2.50M    下载"},
        {0, FileView::Huishou, "青花瓷\r\n2.50M    下载中"},
        {1, FileView::Current, "青花瓷\r\n2.50M    待发送"},
        {2, FileView::History, "青花瓷\r\n2.50M    发送成功"},
        {3, FileView::Current, "青花瓷\r\n2.50M    发送失败"},
        {4, FileView::Current, "青花瓷\r\n2.50M    下载失败"},
        {5, FileView::Huishou, "青花瓷\r\n2.50M    回收站"},
        {6, FileView::History, "青花瓷\r\n2.50M    不存在"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowCaption(Rec(c.state), c.view), c.caption) << c.state;
    EXPECT_EQ(RowCaption(Rec(1, ""), FileView::Current), "qhc.mp3\r\n2.50M    待发送"); // no title
    // An updated caption puts two spaces before the word and adds the progress only for state 0,
    // while state 1 drops it, as the last case shows.
    EXPECT_EQ(UpdatedRowCaption(Rec(0), "45%"), "青花瓷\r\n2.50M  下载 45%");
    // A line that is no record shows as it stands, its control bytes blank.
    EXPECT_EQ(DamagedRowCaption("0\tx\r\x01y"), "0 x  y\r\n    记录损坏");
    EXPECT_EQ(UpdatedRowCaption(Rec(1), "45%"), "青花瓷\r\n2.50M  待发送");
}

TEST(FileRows, LongNamesAreCutByGbkBytes) {
    EXPECT_EQ(DrawnFirstLine("short.mp3"), "short.mp3");
    EXPECT_EQ(DrawnFirstLine("12345678901234567890"), "12345678901234567890"); // 20 bytes: kept
    // Over 20 bytes, the first 18 are kept and .. is appended.
    EXPECT_EQ(DrawnFirstLine("123456789012345678901"), "123456789012345678..");
    // Ten Chinese characters are 20 GBK bytes; eleven are cut to nine.
    EXPECT_EQ(DrawnFirstLine("一二三四五六七八九十"), "一二三四五六七八九十");
    EXPECT_EQ(DrawnFirstLine("一二三四五六七八九十百"), "一二三四五六七八九..");
    // A cut never splits a character: 17 ASCII bytes then a Chinese one.
    EXPECT_EQ(DrawnFirstLine("12345678901234567一二三"), "12345678901234567..");
}

TEST(FileRows, Thumbnails) {
    TempDir dir;
    WriteFile(dir / "icon.JPG", "x");
    TFileInfo r = Rec(1);
    r.LocalPath = dir / "song.mp3";
    EXPECT_EQ(ThumbnailPath(r), "");
    r.IconPath = dir / "icon.JPG";
    EXPECT_EQ(ThumbnailPath(r), dir / "icon.JPG"); // an existing icon picture
    r.IconPath = dir / "missing.jpg";
    r.LocalPath = dir / "photo.gif";
    // The icon path is tried first. A missing icon falls back to the local path, which is accepted
    // by its .gif name even though the file was never written, while a .png path gives nothing.
    EXPECT_EQ(ThumbnailPath(r), dir / "photo.gif"); // the file itself is a picture
    r.LocalPath = dir / "x.png";
    EXPECT_EQ(ThumbnailPath(r), "");
}

TEST(FileRows, HeadersAndPhones) {
    EXPECT_EQ(HeaderCaption(FileView::Current, 3), "待发送  :: (3)");
    EXPECT_EQ(HeaderCaption(FileView::History, 0), "已发送  :: (0)");
    EXPECT_EQ(HeaderCaption(FileView::Huishou, 12), "回收站  :: (12)");
    const auto phone = PhoneRowOf("0(00:1A:2B:3C:4D:5E)我的N73", "");
    EXPECT_EQ(phone.Caption, "我的N73\r\n(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(phone.Icon, 0);
    // The icon is not always the line's digit: this digit-2 line with a non-empty second argument
    // gets icon 3.
    EXPECT_EQ(PhoneRowOf("2(00:1A:2B:3C:4D:5E)PC", "PC    (00:1A:2B:3C:4D:5E)").Icon, 3);
}
