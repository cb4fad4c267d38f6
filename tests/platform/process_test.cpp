/*
 * Tests starting programs. StartDetached runs a program with each argument and extra environment
 * variable passed as given. RunAndWait returns the exit status, or no value when the program
 * cannot run. IsWebAddress decides what OpenInBrowser will open.
 */
#include "platform/file_io.h"
#include "platform/process.h"
#include "support/pump.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::platform;
using tumoli::test::PumpUntil;
using tumoli::test::ReadFile;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {
// Writes a shell script and makes it executable, since StartDetached refuses a file without
// execute permission.
void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}
} // namespace

TEST(Process, ArgumentsArriveOneByOneAndUntouched) {
    TempDir dir;
    // The script writes a temporary file and renames it, so the FileExists poll never sees a
    // half-written result.
    WriteScript(dir / "record", "out=\"$(dirname \"$0\")/out\"\n"
                                "{ printf '[%s]\\n' \"$@\"; echo \"v=$EXTRA\"; } > \"$out.tmp\"\n"
                                "mv \"$out.tmp\" \"$out\"\n");
    // Spaces, shell syntax, quotes and an empty string must each arrive as one argument,
    // unexpanded, as the expected output shows.
    ASSERT_TRUE(
        StartDetached(dir / "record", {"two words", "$(id)", "'\";|&", ""}, {{"EXTRA", "x y"}}));
    ASSERT_TRUE(PumpUntil([&] { return FileExists(dir / "out"); }));
    EXPECT_EQ(ReadFile(dir / "out"), "[two words]\n[$(id)]\n['\";|&]\n[]\nv=x y\n");
}

TEST(Process, AProgramThatCannotRunIsReported) {
    TempDir dir;
    EXPECT_FALSE(StartDetached(dir / "missing", {}));
    WriteFile(dir / "plain", "#!/bin/sh\n");
    EXPECT_FALSE(StartDetached(dir / "plain", {})); // not executable
    EXPECT_EQ(RunAndWait(dir / "missing", {}), std::nullopt);
    WriteScript(dir / "exit3", "exit 3\n");
    EXPECT_EQ(RunAndWait(dir / "exit3", {}), 3);
    EXPECT_EQ(RunAndWait("true", {}), 0); // found on PATH
}

TEST(Process, OnlyWebAddressesGoToTheBrowser) {
    struct Case {
        std::string address;
        bool web;
    };
    // Only http or https, in any case, with a host and no blank or line break, counts as a web
    // address.
    const Case cases[] = {
        {"http://portal.example/a?b=c", true},
        {"HTTPS://portal.example/", true},
        {"https://h", true},
        {"http://", false},
        {"http:///path", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://h/f", false},
        {"--help", false},
        {"portal.example", false},
        {"http://h/a b", false},
        {"http://h/\n--x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
    EXPECT_FALSE(OpenInBrowser("file:///etc/passwd"));
}
