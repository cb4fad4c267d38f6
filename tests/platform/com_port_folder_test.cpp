// Where COM n is found: the folder named by the environment, made for
// this user alone, and refused when someone else could choose the devices.

#include "platform/com_port_folder.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::platform;
using tumoli::test::TempDir;

namespace {

class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        if (old_.empty())
            ::unsetenv(name_);
        else
            ::setenv(name_, old_.c_str(), 1);
    }

private:
    const char* name_;
    std::string old_;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(ComPortFolder, TheEnvironmentNamesIt) {
    TempDir dir;
    {
        Environment com("KEST_COM_DIR", (dir.Path() + "ports//").c_str());
        EXPECT_EQ(ComPortFolder(), dir.Path() + "ports");
        EXPECT_EQ(ComPortLinkPath(5), dir.Path() + "ports/COM5");
    }
    Environment com("KEST_COM_DIR", nullptr);
    {
        Environment run("XDG_RUNTIME_DIR", (dir.Path() + "run").c_str());
        EXPECT_EQ(ComPortFolder(), dir.Path() + "run/tumoli/com");
        ::mkdir((dir.Path() + "run").c_str(), 0700);
        std::string error;
        ASSERT_TRUE(PrepareComPortFolder(error)) << error;
        EXPECT_EQ(ModeOf(dir.Path() + "run/tumoli"), 0700u);
        EXPECT_EQ(ModeOf(dir.Path() + "run/tumoli/com"), 0700u);
    }
    Environment run("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(ComPortFolder(), "/tmp/tumoli-" + std::to_string(::geteuid()) + "/com");
}

TEST(ComPortFolder, AFolderOthersMayWriteToIsRefused) {
    TempDir dir;
    const std::string folder = dir.Path() + "shared";
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0777);
    Environment com("KEST_COM_DIR", folder.c_str());
    std::string error;
    EXPECT_FALSE(PrepareComPortFolder(error));
    EXPECT_EQ(error, folder + ": belongs to another user or others may write to it");
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(PrepareComPortFolder(error)) << error;
}
