// Where COM n is found: the folder named by the environment, made for
// this user alone, and refused when someone else could choose the devices.

#include "platform/com_port_folder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::platform;
using tumoli::test::ScopedEnv;
using tumoli::test::TempDir;

namespace {

// Permission bits, including setuid, setgid and sticky; because st starts zeroed, a failed stat
// gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(ComPortFolder, TheEnvironmentNamesIt) {
    TempDir dir;
    {
        // Trailing slashes are dropped from the folder, and a link path is the folder plus "/COM"
        // and the number.
        ScopedEnv com("KEST_COM_DIR", dir.Path() + "ports//");
        EXPECT_EQ(ComPortFolder(), dir.Path() + "ports");
        EXPECT_EQ(ComPortLinkPath(5), dir.Path() + "ports/COM5");
    }
    // With KEST_COM_DIR unset, the folder falls back to XDG_RUNTIME_DIR/tumoli/com, and without
    // that to a per-user folder under /tmp.
    ScopedEnv com("KEST_COM_DIR", nullptr);
    {
        ScopedEnv run("XDG_RUNTIME_DIR", dir.Path() + "run");
        EXPECT_EQ(ComPortFolder(), dir.Path() + "run/tumoli/com");
        ::mkdir((dir.Path() + "run").c_str(), 0700);
        std::string error;
        // Preparing creates the missing tumoli and com folders, each with mode 0700.
        ASSERT_TRUE(PrepareComPortFolder(error)) << error;
        EXPECT_EQ(ModeOf(dir.Path() + "run/tumoli"), 0700u);
        EXPECT_EQ(ModeOf(dir.Path() + "run/tumoli/com"), 0700u);
    }
    ScopedEnv run("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(ComPortFolder(), "/tmp/tumoli-" + std::to_string(::geteuid()) + "/com");
}

TEST(ComPortFolder, AFolderOthersMayWriteToIsRefused) {
    TempDir dir;
    const std::string folder = dir.Path() + "shared";
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0777);
    ScopedEnv com("KEST_COM_DIR", folder.c_str());
    std::string error;
    EXPECT_FALSE(PrepareComPortFolder(error));
    EXPECT_EQ(error, folder + ": belongs to another user or others may write to it");
    EXPECT_FALSE(CheckComPortFolder(error));
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(PrepareComPortFolder(error)) << error;
    EXPECT_TRUE(CheckComPortFolder(error)) << error;
    // Checking makes nothing.
    ScopedEnv gone("KEST_COM_DIR", (dir.Path() + "gone").c_str());
    // Checking a missing folder fails and creates nothing.
    EXPECT_FALSE(CheckComPortFolder(error));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "gone"));
}
