/*
 * Tests a registry kept in an ini file. Values written under a hive and key path are read back by
 * a later instance on the same file. Key paths and value names match regardless of case and of
 * leading or trailing backslashes, and string and number values are kept apart.
 */
#include "platform/registry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli::platform;
using tumoli::test::TempDir;

namespace {
const char* kRun = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

TEST(Registry, ValuesPersistAcrossInstances) {
    TempDir dir;
    const std::string path = dir / "cfg/registry.ini";
    {
        Registry reg(path);
        EXPECT_FALSE(reg.KeyExists(Hive::LocalMachine, kRun));
        EXPECT_TRUE(reg.WriteString(Hive::LocalMachine, kRun, "Tumoli", "/opt/t/keststart.exe"));
        EXPECT_TRUE(
            reg.WriteDword(Hive::CurrentUser, "Software\\Agent", "AcceptIncomingRequests", 1));
        // The stored text has leading and trailing blanks, an equals sign and a line break.
        EXPECT_TRUE(reg.WriteString(Hive::ClassesRoot, ".mp3", "", " Audio = file \r\n"));
    }
    Registry reg(path);
    EXPECT_TRUE(
        reg.KeyExists(Hive::LocalMachine, "software\\microsoft\\windows\\currentversion\\run\\"));
    EXPECT_EQ(reg.ReadString(Hive::LocalMachine, kRun, "TUMOLI"), "/opt/t/keststart.exe");
    EXPECT_EQ(reg.ReadDword(Hive::CurrentUser, "\\Software\\Agent", "AcceptIncomingRequests"), 1u);
    // Blanks, "=" and line breaks survive; the default value has the empty name.
    EXPECT_EQ(reg.ReadString(Hive::ClassesRoot, ".mp3", ""), " Audio = file \r\n");
    // Hives are separate.
    EXPECT_EQ(reg.ReadString(Hive::CurrentUser, kRun, "Tumoli"), std::nullopt);
    // A string is no number and the other way round.
    EXPECT_EQ(reg.ReadDword(Hive::LocalMachine, kRun, "Tumoli"), std::nullopt);
}

TEST(Registry, DeleteValueAndCreateKey) {
    TempDir dir;
    Registry reg(dir / "registry.ini");
    // Deleting a value that was never written reports false.
    EXPECT_FALSE(reg.DeleteValue(Hive::LocalMachine, kRun, "Tumoli"));
    ASSERT_TRUE(reg.WriteString(Hive::LocalMachine, kRun, "Tumoli", "x"));
    EXPECT_TRUE(reg.DeleteValue(Hive::LocalMachine, kRun, "tumoli"));
    EXPECT_EQ(reg.ReadString(Hive::LocalMachine, kRun, "Tumoli"), std::nullopt);
    // The key remains after its only value is deleted, and that deletion matched the name
    // regardless of case.
    EXPECT_TRUE(reg.KeyExists(Hive::LocalMachine, kRun));
    // CreateKey makes a key with no values, which KeyExists still finds.
    EXPECT_TRUE(reg.CreateKey(Hive::CurrentUser, "Software\\Empty"));
    EXPECT_TRUE(reg.KeyExists(Hive::CurrentUser, "Software\\Empty"));
    // A value named like the key marker is an ordinary value.
    ASSERT_TRUE(reg.WriteString(Hive::CurrentUser, "Software\\Fresh", "exists", "v"));
    EXPECT_EQ(reg.ReadString(Hive::CurrentUser, "Software\\Fresh", "exists"), "v");
}
