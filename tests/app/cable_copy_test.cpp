#include "app/cable_copy.h"
#include "app/copy_leftovers.h"
#include "support/private_mount.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>

using namespace tumoli;
using namespace tumoli::test;
using app::CableCopy;
using platform::CopyResult;
using port::BoxAnswer;
using records::FileLists;
using records::TFileInfo;

namespace {

namespace fs = std::filesystem;

TFileInfo Parse(const std::string& line) {
    TFileInfo r;
    records::ParseFileLine(line, r);
    return r;
}

std::vector<int> States(const records::TextList& list) {
    std::vector<int> s;
    for (const auto& l : list)
        s.push_back(Parse(l).State);
    return s;
}

// A source folder with files, a phone folder and the to-send list.
struct Desk {
    TempDir dir;
    std::string phone = dir.Path() + "phone";
    FileLists lists;
    RecordingPort port;
    service::UsageCounters counters;
    Desk() { fs::create_directories(phone); }
    std::string Add(const std::string& name, const std::string& bytes, int state = 1) {
        const std::string path = dir / name;
        WriteFile(path, bytes);
        lists.CurrentList.push_back(records::NewLocalFileLine(path, state));
        return path;
    }
    void Run(const std::string& folder) { CableCopy(lists, folder, port, counters).Run(); }
    bool Called(const std::string& call) const {
        const auto c = port.Calls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }
};

TEST(CableCopy, CopiesInOrderMovesSentAndMissingAndPassesOverOthers) {
    Desk d;
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    d.Add("a.jar", big);
    const std::string gone = d.Add("gone.mp3", "x");
    fs::remove(gone);
    d.Add("loading.mp3", "part", records::fsDownloading);
    d.Add("b.txt", "second", records::fsSendFailed);
    d.Run(d.phone + "/");

    EXPECT_EQ(ReadFile(d.phone + "/a.jar"), big);
    EXPECT_EQ(ReadFile(d.phone + "/b.txt"), "second");
    EXPECT_FALSE(fs::exists(d.phone + "/loading.mp3"));
    EXPECT_EQ(States(d.lists.CurrentList), (std::vector<int>{0}));
    EXPECT_EQ(States(d.lists.HistoryList), (std::vector<int>{2, 6, 2}));
    EXPECT_EQ(d.counters.UsbSuccessCount, 2);
    EXPECT_EQ(d.counters.UsbFailCount, 0);
    EXPECT_TRUE(d.Called("ShowHint(a.jar 成功,需手机安装)"));
    EXPECT_TRUE(d.Called("ShowHint(gone.mp3  该文件不存在)"));
    EXPECT_EQ(d.port.Calls().back(), "SetTimer(Timer12,30000,1)");
    // No temporary file is left beside the copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.phone), fs::directory_iterator()), 2);
}

TEST(CableCopy, OverwriteQuestionAnsweredNoAndYes) {
    for (const BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        Desk d;
        d.Add("song.mp3", "new bytes");
        WriteFile(d.phone + "/song.mp3", "old");
        d.port.answers.push_back(answer);
        d.Run(d.phone);
        EXPECT_TRUE(
            d.Called("MessageBox(该文件已经存在，是否要覆盖该文件？,提示信息,No preselected)"));
        if (answer == BoxAnswer::No) {
            EXPECT_EQ(ReadFile(d.phone + "/song.mp3"), "old");
            EXPECT_EQ(States(d.lists.CurrentList), (std::vector<int>{3}));
            EXPECT_TRUE(d.lists.HistoryList.empty());
            EXPECT_EQ(d.counters.UsbFailCount, 1);
            EXPECT_TRUE(d.Called("ShowHint(song.mp3  发送失败,请查看USB)"));
        } else {
            EXPECT_EQ(ReadFile(d.phone + "/song.mp3"), "new bytes");
            EXPECT_TRUE(d.lists.CurrentList.empty());
            EXPECT_EQ(d.counters.UsbSuccessCount, 1);
        }
    }
}

// Cut short after its first block (the program ends): the target is as it
// was, a new one never appears, no temporary file stays, and the record
// stays to send as failed.
// A stop that comes once the file has been put in place says so: the exit
// then records what the stick holds, not a failure.
TEST(CableCopy, AStopAfterTheFileIsInPlaceLeavesItThere) {
    Desk d;
    d.Add("song.mp3", "ID3");
    CableCopy copy(d.lists, d.phone, d.port, d.counters);
    const auto job = copy.Next();
    ASSERT_TRUE(job);
    platform::CopyStop stop;
    EXPECT_EQ(CableCopy::Copy(*job, false, {}, &stop), CopyResult::Copied);
    EXPECT_FALSE(stop.Stop());
    EXPECT_EQ(ReadFile(d.phone + "/song.mp3"), "ID3");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.phone), fs::directory_iterator()), 1);
}

TEST(CableCopy, ACopyCutShortLeavesTheTargetAsItWas) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        Desk d;
        d.Add("big.bin", std::string(1 << 20, 'n'));
        if (existed) WriteFile(d.phone + "/big.bin", "old");
        CableCopy copy(d.lists, d.phone, d.port, d.counters);
        const auto job = copy.Next();
        ASSERT_TRUE(job);
        platform::CopyStop stop;
        int blocks = 0;
        const auto result = CableCopy::Copy(
            *job, true,
            [&](uint64_t, uint64_t) {
                if (++blocks == 1) {
                    EXPECT_TRUE(stop.Stop());
                }
            },
            &stop);
        EXPECT_EQ(result, CopyResult::Cancelled);
        EXPECT_EQ(blocks, 1);
        copy.Finish(*job, result);
        if (existed)
            EXPECT_EQ(ReadFile(d.phone + "/big.bin"), "old");
        else
            EXPECT_FALSE(fs::exists(d.phone + "/big.bin"));
        EXPECT_EQ(std::distance(fs::directory_iterator(d.phone), fs::directory_iterator()),
                  existed ? 1 : 0);
        EXPECT_EQ(States(d.lists.CurrentList), (std::vector<int>{3}));
        EXPECT_EQ(d.counters.UsbFailCount, 1);
    }
}

// A stick pulled in the middle keeps the copy's temporary file: the next
// pass into that folder clears it as it begins, and so does the stick's
// return after a failed copy. Only the copy's own temporary files go, only
// in the folders it copied into, and only on the volume that came.
TEST(CableCopy, TemporaryFilesAPulledStickKeptAreCleared) {
    const std::string stale = ".tumoli-copy-Ab12Cd";
    const auto names = [](const std::string& folder) {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(folder))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    };
    {
        SCOPED_TRACE("a pass begins");
        Desk d;
        app::CopyLeftovers leftovers;
        WriteFile(d.phone + "/" + stale, "half a song");
        WriteFile(d.phone + "/.tumoli-copy-mine.txt", "the user's");
        d.Add("song.mp3", "ID3");
        CableCopy(d.lists, d.phone, d.port, d.counters, leftovers).Run();
        EXPECT_EQ(names(d.phone), (std::vector<std::string>{".tumoli-copy-mine.txt", "song.mp3"}));
    }
    SCOPED_TRACE("the stick comes back");
    Desk d;
    app::CopyLeftovers leftovers;
    const std::string music = d.phone + "/music";
    const std::string other = d.dir / "other";
    fs::create_directories(music);
    fs::create_directories(other);
    d.Add("song.mp3", "ID3");
    CableCopy copy(d.lists, music, d.port, d.counters, leftovers);
    const auto job = copy.Next();
    ASSERT_TRUE(job);
    // The pull: the copy fails, its temporary file stays on the stick.
    WriteFile(music + "/" + stale, "half a song");
    WriteFile(other + "/" + stale, "not a folder copied into");
    copy.Finish(*job, CopyResult::Failed);
    leftovers.VolumesArrived({app::Volume{7, other, "OTHER", true}});
    EXPECT_EQ(names(music), std::vector<std::string>{stale});
    app::Volume stick{8, d.phone, "TUMOLI", true};
    leftovers.VolumesArrived({stick});
    EXPECT_EQ(names(music), std::vector<std::string>{});
    EXPECT_EQ(names(other), std::vector<std::string>{stale});
    // Cleared once: the folder is no longer in mind until a copy fails there again.
    WriteFile(music + "/" + stale, "a copy running now");
    leftovers.VolumesArrived({stick});
    EXPECT_EQ(names(music), std::vector<std::string>{stale});
}

TEST(CableCopy, SameFileIsNeverCopiedOntoItself) {
    Desk d;
    const std::string path = d.Add("pic.jpg", "picture bytes");
    d.port.answers.push_back(BoxAnswer::Yes);
    d.Run(d.dir.Path()); // the file's own folder
    EXPECT_EQ(ReadFile(path), "picture bytes");
    EXPECT_EQ(States(d.lists.CurrentList), (std::vector<int>{3}));
    EXPECT_EQ(d.counters.UsbFailCount, 1);
}

TEST(CableCopy, LinkAtTheTargetIsReplacedNotWrittenThrough) {
    Desk d;
    d.Add("theme.zip", "theme");
    const std::string elsewhere = d.dir / "elsewhere.txt";
    WriteFile(elsewhere, "keep me");
    fs::create_symlink(elsewhere, d.phone + "/theme.zip");
    d.port.answers.push_back(BoxAnswer::Yes);
    d.Run(d.phone);
    EXPECT_FALSE(fs::is_symlink(d.phone + "/theme.zip"));
    EXPECT_EQ(ReadFile(d.phone + "/theme.zip"), "theme");
    EXPECT_EQ(ReadFile(elsewhere), "keep me");
    // A dangling link asks too, and No leaves it.
    Desk e;
    e.Add("x.bin", "x");
    fs::create_symlink(e.dir / "nowhere", e.phone + "/x.bin");
    e.port.answers.push_back(BoxAnswer::No);
    e.Run(e.phone);
    EXPECT_TRUE(fs::is_symlink(e.phone + "/x.bin"));
    EXPECT_EQ(States(e.lists.CurrentList), (std::vector<int>{3}));
}

TEST(CableCopy, RecordsChangedDuringTheCopyAreFoundAgainByText) {
    Desk d;
    d.Add("one.txt", "1");
    d.Add("two.txt", "2");
    CableCopy copy(d.lists, d.phone, d.port, d.counters);
    auto job = copy.Next();
    ASSERT_TRUE(job);
    // While the first copies, another thread puts a new line in front and
    // the user deletes the first line.
    d.lists.CurrentList.insert(
        d.lists.CurrentList.begin(),
        records::NewLocalFileLine(d.dir / "new.txt", records::fsDownloading));
    d.lists.CurrentList.erase(d.lists.CurrentList.begin() + 1);
    copy.Finish(*job, CableCopy::Copy(*job, false));
    EXPECT_TRUE(d.lists.HistoryList.empty()); // gone is gone, never appended
    job = copy.Next();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Record.FileName, "two.txt");
    copy.Finish(*job, CableCopy::Copy(*job, false));
    EXPECT_FALSE(copy.Next());
    EXPECT_EQ(States(d.lists.CurrentList), (std::vector<int>{0}));
    EXPECT_EQ(States(d.lists.HistoryList), (std::vector<int>{2}));
}

TEST(CableCopy, FolderChoiceAndNewFolderNames) {
    TempDir dir;
    EXPECT_EQ(app::ChosenFolder(dir.Path()), dir.Path());
    WriteFile(dir / "file.txt", "");
    EXPECT_EQ(app::ChosenFolder(dir / "file.txt"), dir.Path());
    EXPECT_FALSE(app::ChosenFolder(dir / "no/such"));
    EXPECT_EQ(app::NewFolderPath(dir.Path()), dir / "新建文件夹");
    fs::create_directory(dir / "新建文件夹");
    fs::create_directory(dir / "新建文件夹1");
    const std::string folder = dir.Path().substr(0, dir.Path().size() - 1); // no final "/"
    EXPECT_EQ(app::NewFolderPath(folder), dir / "新建文件夹2");
}

// The copy onto a real mounted volume (a vfat stick image where the machine
// allows it): the files arrive whole.
TEST(CableCopy, CopiesOntoAMountedVolume) {
    Desk d;
    std::string big(1 << 20, 'q');
    d.Add("game.jar", big);
    d.Add("ring.mid", "MThd");
    const auto result = RunWithPrivateMount(d.dir.Path(), [&](const std::string& mp) {
        d.Run(mp);
        if (ReadFile(mp + "/game.jar") != big || ReadFile(mp + "/ring.mid") != "MThd")
            return std::string("the copies differ");
        if (!d.lists.CurrentList.empty() || d.counters.UsbSuccessCount != 2)
            return std::string("the records did not move");
        return std::string();
    });
    if (result.Kind == MountKind::None) GTEST_SKIP() << result.Error;
    std::cout << "mounted: " << KindName(result.Kind) << "\n";
    RecordProperty("mount", KindName(result.Kind));
    EXPECT_EQ(result.Error, "");
}

// The edge cases on the mounted volume too: the overwrite question answered
// no and yes, a missing file, a file copied onto itself, a link at the
// target (where the volume can hold one).
TEST(CableCopy, EdgeCasesOnAMountedVolume) {
    const auto result = RunWithPrivateMount(TempDir().Path(), [](const std::string& mp) {
        const auto fail = [](const char* what) { return std::string(what); };
        for (const BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
            Desk d;
            d.Add("song.mp3", "new bytes");
            WriteFile(mp + "/song.mp3", "old");
            d.port.answers.push_back(answer);
            d.Run(mp);
            const bool yes = answer == BoxAnswer::Yes;
            if (ReadFile(mp + "/song.mp3") != (yes ? "new bytes" : "old"))
                return fail("the overwrite answer was not followed");
            if (States(yes ? d.lists.HistoryList : d.lists.CurrentList) !=
                std::vector<int>{yes ? 2 : 3})
                return fail("the overwrite answer left the wrong record");
        }
        {
            Desk d;
            fs::remove(d.Add("gone.mp3", "x"));
            d.Run(mp);
            if (States(d.lists.HistoryList) != std::vector<int>{6} || fs::exists(mp + "/gone.mp3"))
                return fail("a missing file was not marked missing");
        }
        {
            Desk d;
            WriteFile(mp + "/pic.jpg", "picture bytes");
            d.lists.CurrentList.push_back(records::NewLocalFileLine(mp + "/pic.jpg", 1));
            d.port.answers.push_back(BoxAnswer::Yes);
            d.Run(mp);
            if (ReadFile(mp + "/pic.jpg") != "picture bytes" ||
                States(d.lists.CurrentList) != std::vector<int>{3})
                return fail("a file was copied onto itself");
        }
        Desk d;
        d.Add("theme.zip", "theme");
        const std::string elsewhere = d.dir / "elsewhere.txt";
        WriteFile(elsewhere, "keep me");
        std::error_code noLinks;
        fs::create_symlink(elsewhere, mp + "/theme.zip", noLinks);
        if (noLinks) return std::string(); // vfat holds no links
        d.port.answers.push_back(BoxAnswer::Yes);
        d.Run(mp);
        if (fs::is_symlink(mp + "/theme.zip") || ReadFile(mp + "/theme.zip") != "theme" ||
            ReadFile(elsewhere) != "keep me")
            return fail("the link at the target was written through");
        return std::string();
    });
    if (result.Kind == MountKind::None) GTEST_SKIP() << result.Error;
    std::cout << "mounted: " << KindName(result.Kind) << "\n";
    EXPECT_EQ(result.Error, "");
}

} // namespace
