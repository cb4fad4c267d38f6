#include "app/app_dir.h"
#include "platform/file_io.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::app;
using tumoli::platform::DirectoryExists;
using tumoli::test::ScopedEnv;
using tumoli::test::TempDir;

TEST(AppDir, Resolution) {
    TempDir dir;
    ::mkdir((dir / "prog").c_str(), 0755);
    {
        ScopedEnv app("KEST_APPDIR", (dir / "override").c_str());
        EXPECT_EQ(ResolveAppDir(dir / "prog/tumoli"), dir / "override/");
        EXPECT_TRUE(DirectoryExists(dir / "override"));
    }
    ScopedEnv app("KEST_APPDIR", nullptr);
    // A writable program folder is used as it is (portable).
    EXPECT_EQ(ResolveAppDir(dir / "prog/tumoli"), dir / "prog/");
    // Otherwise the user's data folder.
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    EXPECT_EQ(ResolveAppDir("/proc/tumoli"), dir / "xdg/tumoli/");
    EXPECT_TRUE(DirectoryExists(dir / "xdg/tumoli"));
}

TEST(AppDir, PrepareFoldersMakesTheWorkingFolders) {
    TempDir dir;
    PrepareFolders(dir.Path());
    for (const char* f : {"Ads", "downloads", "TmpFile", "ParaFile", "gameIcons"})
        EXPECT_TRUE(DirectoryExists(dir / f)) << f;
    PrepareFolders(dir.Path());              // again: nothing to do, nothing fails
    PrepareFolders(dir / "missing/parent/"); // single level: nothing made, no error
    EXPECT_FALSE(DirectoryExists(dir / "missing"));
}
