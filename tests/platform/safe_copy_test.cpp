// The safe copy when the disk fails under it, and the clearing of what a
// copy cut off left behind. The disk's failure is a sync that fails: this
// binary puts its own fsync in front of the C library's, which fails the
// call chosen by the test (a stick pulled at that moment).
#include "platform/safe_copy.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> syncs{0};
std::atomic<int> failingSync{0}; // 1 for the first, 0 for none

} // namespace

extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    if (++syncs == failingSync.load()) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

using namespace tumoli;
using namespace tumoli::test;
using platform::CopyResult;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy syncs the file before its rename, the file again after it (vfat
// writes the renamed entry's size only then) and last the folder. Whichever
// fails, the copy fails and nothing of it stays under the target's name:
// a record saying 发送失败 never sits beside a short file the user would
// take for the whole one.
TEST(SafeCopy, AFailedSyncLeavesNothingUnderTheTargetsName) {
    struct Case {
        int failing; // which sync fails
        bool existed;
        const char* left; // the target afterwards; nullptr: none
    };
    const Case cases[] = {
        {1, false, nullptr},     {1, true, "old"},   // before the rename: the old file stays
        {2, false, nullptr},     {2, true, nullptr}, // after it: ours is removed, the old is gone
        {3, false, nullptr},     {3, true, nullptr}, // the folder's sync
        {0, false, "new bytes"}, {0, true, "new bytes"}, // nothing fails
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sync " << c.failing << " existed " << c.existed);
        TempDir dir;
        const std::string source = dir / "song.mp3";
        const std::string stick = dir / "stick";
        fs::create_directory(stick);
        WriteFile(source, "new bytes");
        if (c.existed) WriteFile(stick + "/song.mp3", "old");
        syncs = 0;
        failingSync = c.failing;
        const auto result = platform::CopyFileReplacing(source, stick + "/song.mp3", true);
        failingSync = 0;
        EXPECT_EQ(syncs.load(), c.failing == 1 ? 1 : c.failing == 2 ? 2 : 3);
        EXPECT_EQ(result, c.failing ? CopyResult::Failed : CopyResult::Copied);
        if (c.left) {
            EXPECT_EQ(Names(stick), std::vector<std::string>{"song.mp3"});
            EXPECT_EQ(ReadFile(stick + "/song.mp3"), c.left);
        } else {
            EXPECT_EQ(Names(stick), std::vector<std::string>{});
        }
    }
}

// Only what a copy itself names its temporary files, only plain files, only
// in the folder named: the user's own files, folders and links stay, and so
// does everything in the folders under it.
TEST(SafeCopy, RemovingLeftoversTakesOnlyTheCopysOwnTemporaryFiles) {
    TempDir dir;
    const std::string stick = dir / "stick";
    fs::create_directories(stick + "/music");
    const std::vector<std::string> ours = {".tumoli-copy-a1B2c3", ".tumoli-copy-ZZZZZZ"};
    const std::vector<std::string> others = {".tumoli-copy-",        // too short
                                             ".tumoli-copy-abc",     // too short
                                             ".tumoli-copy-abcdefg", // too long
                                             ".tumoli-copy-ab.d-f",  // not what mkstemp makes
                                             "tumoli-copy-abcdef",   // not hidden
                                             ".tumoli-copy-keep.mp3", "song.mp3", ".hidden"};
    for (const auto& name : ours)
        WriteFile(stick + "/" + name, "part");
    for (const auto& name : others)
        WriteFile(stick + "/" + name, "mine");
    WriteFile(stick + "/music/.tumoli-copy-q1w2e3", "another folder");
    fs::create_directory(stick + "/.tumoli-copy-dir123");
    WriteFile(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", stick + "/.tumoli-copy-link12");

    EXPECT_EQ(platform::RemoveCopyLeftovers(stick), ours.size());
    std::vector<std::string> left = others;
    left.insert(left.end(), {"music", ".tumoli-copy-dir123", ".tumoli-copy-link12"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(stick), left);
    EXPECT_EQ(ReadFile(stick + "/music/.tumoli-copy-q1w2e3"), "another folder");
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "keep");
    // A folder that is gone (a stick pulled again) is no error.
    EXPECT_EQ(platform::RemoveCopyLeftovers(dir / "gone"), 0u);
}

} // namespace
