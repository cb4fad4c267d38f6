#include "app/auto_start.h"
#include "platform/file_io.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::app;
using tumoli::platform::FileExists;
using tumoli::platform::Hive;
using tumoli::platform::Registry;
using tumoli::test::ReadFile;
using tumoli::test::TempDir;

namespace {
// The entry's line that begins with `key` ("Exec=", "TryExec="), or "".
std::string KeyLine(const std::string& entry, const std::string& key) {
    const auto start = entry.find("\n" + key);
    if (start == std::string::npos) return {};
    return entry.substr(start + 1, entry.find('\n', start + 1) - start - 1);
}

std::string ExecLine(const std::string& entry) {
    return KeyLine(entry, "Exec=");
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}
} // namespace

// The session starts the program by Exec= and skips the entry once the
// program file is gone (TryExec=, a plain string: only a backslash is
// doubled), so a removed package leaves no failing start at each login.
TEST(AutoStart, TheExecLineQuotesForBothReadings) {
    struct Case {
        std::string program;
        std::string exec;
        std::string tryExec;
    };
    const Case cases[] = {
        {"/opt/tumoli/tumoli", R"(Exec="/opt/tumoli/tumoli")", "TryExec=/opt/tumoli/tumoli"},
        {"/opt/my apps/tumoli", R"(Exec="/opt/my apps/tumoli")", "TryExec=/opt/my apps/tumoli"},
        {R"(/opt/a\b/tumoli)", R"(Exec="/opt/a\\\\b/tumoli")", // a backslash as four
         R"(TryExec=/opt/a\\b/tumoli)"},                       // and as two
        {"/opt/100%/tumoli", R"(Exec="/opt/100%%/tumoli")", "TryExec=/opt/100%/tumoli"},
        {R"(/opt/"q"/tumoli)", R"(Exec="/opt/\\"q\\"/tumoli")", R"(TryExec=/opt/"q"/tumoli)"},
        {"/opt/$HOME/`x`", R"(Exec="/opt/\\$HOME/\\`x\\`")", "TryExec=/opt/$HOME/`x`"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Registry registry(dir / "registry.ini");
        ASSERT_TRUE(RegisterAutoStart(registry, "/opt/tumoli/", dir / "autostart", c.program));
        const std::string entry = ReadFile(dir / "autostart/tumoli.desktop");
        EXPECT_EQ(ExecLine(entry), c.exec) << c.program;
        EXPECT_EQ(KeyLine(entry, "TryExec="), c.tryExec) << c.program;
        ASSERT_TRUE(InstallLinkHandler(dir / "apps", c.program));
        EXPECT_NE(ReadFile(dir / "apps/tumoli.desktop").find(c.exec.substr(5) + " %u\n"),
                  std::string::npos)
            << c.program;
    }
    // A line break cannot stand in a desktop entry: nothing is written.
    TempDir dir;
    Registry registry(dir / "registry.ini");
    EXPECT_FALSE(RegisterAutoStart(registry, "/opt/", dir / "autostart", "/opt/a\nExec=evil"));
    EXPECT_FALSE(FileExists(dir / "autostart/tumoli.desktop"));
    EXPECT_FALSE(InstallLinkHandler(dir / "apps", "/opt/a\nb"));
}

TEST(AutoStart, RegisteringTwiceRewritesNothingAndRemovingLeavesNothing) {
    TempDir dir;
    const std::string config = dir / "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string autostart = AutostartDir();
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostart, dir / "config/autostart");

    Registry registry(dir / "registry.ini");
    ASSERT_TRUE(RegisterAutoStart(registry, "/opt/tumoli/", autostart, "/opt/tumoli/tumoli"));
    const std::string entry = autostart + "/tumoli.desktop";
    const ino_t entryInode = Inode(entry);
    const ino_t registryInode = Inode(dir / "registry.ini");
    ASSERT_TRUE(RegisterAutoStart(registry, "/opt/tumoli/", autostart, "/opt/tumoli/tumoli"));
    EXPECT_EQ(Inode(entry), entryInode);
    EXPECT_EQ(Inode(dir / "registry.ini"), registryInode);
    EXPECT_EQ(registry.ReadString(Hive::LocalMachine, kRunKey, "Tumoli"),
              std::optional<std::string>("/opt/tumoli/keststart.exe"));

    ASSERT_TRUE(UnregisterAutoStart(registry, autostart));
    EXPECT_FALSE(FileExists(entry));
    EXPECT_EQ(registry.ReadString(Hive::LocalMachine, kRunKey, "Tumoli"), std::nullopt);
    EXPECT_TRUE(UnregisterAutoStart(registry, autostart)); // nothing left to remove
}

// Installed as PREFIX/lib/tumoli/tumoli with the command PREFIX/bin/tumoli
// leading to it, the session starts the command, so an upgrade that moves
// the program file keeps working; any other program file is started as is.
TEST(AutoStart, AnInstalledProgramStartsThroughItsCommand) {
    TempDir dir;
    ::mkdir((dir / "lib").c_str(), 0755);
    ::mkdir((dir / "lib/tumoli").c_str(), 0755);
    ::mkdir((dir / "bin").c_str(), 0755);
    const std::string program = dir / "lib/tumoli/tumoli";
    tumoli::test::WriteFile(program, "program");
    tumoli::test::WriteFile(dir / "lib/tumoli/other", "another program");
    Registry registry(dir / "registry.ini");
    const auto startedBy = [&] {
        EXPECT_TRUE(RegisterAutoStart(registry, "/data/", dir / "autostart", program));
        return ExecLine(ReadFile(dir / "autostart/tumoli.desktop"));
    };
    EXPECT_EQ(startedBy(), "Exec=\"" + program + "\""); // no command yet
    ASSERT_EQ(::symlink("../lib/tumoli/other", (dir / "bin/tumoli").c_str()), 0);
    EXPECT_EQ(startedBy(), "Exec=\"" + program + "\""); // a command for something else
    ::unlink((dir / "bin/tumoli").c_str());
    ASSERT_EQ(::symlink("../lib/tumoli/tumoli", (dir / "bin/tumoli").c_str()), 0);
    EXPECT_EQ(startedBy(), "Exec=\"" + dir / "bin/tumoli\"");
    EXPECT_EQ(KeyLine(ReadFile(dir / "autostart/tumoli.desktop"), "TryExec="),
              "TryExec=" + dir / "bin/tumoli");
    EXPECT_EQ(SessionCommand(dir / "lib/tumoli/other"), dir / "lib/tumoli/other");
}

// The package's own desktop entry hands links to an installed program; an
// entry a build of the program wrote for the user earlier would hide it, so
// it goes. An entry the user wrote by hand stays.
TEST(AutoStart, AnInstalledProgramLeavesTheLinksToThePackagesEntry) {
    TempDir dir;
    const std::string entry = dir / "apps/tumoli.desktop";
    ASSERT_TRUE(InstallLinkHandler(dir / "apps", "/home/me/tumoli/build/release/src/shell/tumoli"));
    ASSERT_TRUE(FileExists(entry));
    EXPECT_TRUE(InstallLinkHandler(dir / "apps", "/usr/lib/tumoli/tumoli"));
    EXPECT_FALSE(FileExists(entry));
    EXPECT_TRUE(InstallLinkHandler(dir / "apps", "/usr/lib/tumoli/tumoli")); // nothing to remove

    const std::string own = "[Desktop Entry]\nType=Application\nName=My Tumoli\nExec=tumoli 1%u\n";
    tumoli::test::WriteFile(entry, own);
    EXPECT_TRUE(InstallLinkHandler(dir / "apps", "/usr/lib/tumoli/tumoli"));
    EXPECT_EQ(ReadFile(entry), own);
}
