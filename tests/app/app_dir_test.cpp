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

// An installed program's folder is never written, even by root, who may
// write there: the working folders go to the user's data folder.
TEST(AppDir, AnInstalledProgramNeverWritesUnderUsr) {
    TempDir dir;
    ScopedEnv app("KEST_APPDIR", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    for (const char* program :
         {"/usr/bin/tumoli", "/usr/lib/tumoli/tumoli", "/usr/local/bin/tumoli"})
        EXPECT_EQ(ResolveAppDir(program), dir / "xdg/tumoli/") << program;
    struct Case {
        const char* folder;
        bool installed;
    };
    const Case cases[] = {{"/usr/lib/tumoli/", true},       {"/usr/lib/tumoli", true},
                          {"/usr/local/lib/tumoli/", true}, {"/usr", true},
                          {"/usrlocal/tumoli/", false},     {"/home/me/tumoli/build/", false},
                          {"/opt/tumoli/", false},          {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsInstalledFolder(c.folder), c.installed) << c.folder;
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
