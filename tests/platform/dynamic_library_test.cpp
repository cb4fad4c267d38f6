#include "platform/dynamic_library.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace tumoli::platform;

TEST(DynamicLibrary, WindowsNamesMapToSharedObjects) {
    EXPECT_EQ(SharedLibraryFileName("btfunc.dll"), "btfunc.so");
    EXPECT_EQ(SharedLibraryFileName("TosBtAPI.DLL"), "TosBtAPI.so");
    EXPECT_EQ(SharedLibraryFileName("libx.so"), "libx.so");
    EXPECT_EQ(SharedLibraryFileName("irprops.cpl"), "irprops.so");
    EXPECT_EQ(SharedLibraryFileName("bthprops.CPL"), "bthprops.so");
}

// KEST_STACK_PATH names the stack folders instead of the program's own, so
// the emulated stacks of a test or the demo never pair with the installed
// ones; unset or naming nothing, the program's stacks/ folder is used.
TEST(DynamicLibrary, SearchPathIsTheEnvironmentsFoldersElseTheProgramFoldersStacks) {
    ::setenv("KEST_STACK_PATH", "/opt/a::/opt/b/", 1);
    EXPECT_EQ(StackSearchPath("/opt/tumoli/"), (std::vector<std::string>{"/opt/a/", "/opt/b/"}));
    ::setenv("KEST_STACK_PATH", ":", 1);
    EXPECT_EQ(StackSearchPath("/opt/tumoli/"), (std::vector<std::string>{"/opt/tumoli/stacks/"}));
    ::unsetenv("KEST_STACK_PATH");
    EXPECT_EQ(StackSearchPath("/opt/tumoli/"), (std::vector<std::string>{"/opt/tumoli/stacks/"}));
}

TEST(DynamicLibrary, LoadsByNameAndFindsEntryPoints) {
    const auto lib = DynamicLibrary::Load("teststack.dll", {"/nonexistent/", TEST_STACK_DIR});
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->Path(), std::string(TEST_STACK_DIR) + "teststack.so");
    auto* fn = reinterpret_cast<int (*)()>(lib->Symbol("BT_GetVersion"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 0x0203);
    EXPECT_EQ(lib->Symbol("BT_NoSuchCall"), nullptr);
}

TEST(DynamicLibrary, MissingLibraryGivesNothing) {
    EXPECT_EQ(DynamicLibrary::Load("btfunc.dll", {TEST_STACK_DIR}), nullptr);
    // Only the named folders count, never the system loader's own path.
    EXPECT_EQ(DynamicLibrary::Load("libc.so.6", {"/nonexistent/"}), nullptr);
}
