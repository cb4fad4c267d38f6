/*
 * Covers the update check and the two helper programs. VersionOf accepts line one only when it
 * holds digits and dots. ShouldStartUpdater compares that version with the program's own 1.2.11
 * and with the version already offered, and VersionOffered reports what a run that started the
 * updater offered. StartUpdater and StartDriverHelper launch executables from the given folder.
 * The tests write small shell scripts there that record their arguments, then poll for the file
 * each script writes.
 */
#include "platform/file_io.h"
#include "service/driver_helper.h"
#include "service/update_check.h"
#include "support/pump.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tumoli::service;
using tumoli::port::RemoteConfig;
using tumoli::test::PumpUntil;
using tumoli::test::ReadFile;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

TEST(UpdateCheck, TheVersionCaptionHasTwoBlanks) {
    // The program's own version follows the label after two blanks.
    EXPECT_EQ(VersionCaption(), "版本号  1.2.11");
}

TEST(UpdateCheck, LineOneIsAVersionOnlyWhenDigitsAndDots) {
    struct Case {
        std::string line;
        std::optional<std::string> version;
    };
    // Blanks and a byte order mark are trimmed at both ends; what remains must be only digits and
    // dots, and three dots alone are refused.
    const Case cases[] = {
        {"1.2.11", "1.2.11"},
        {"  1.2.12\t", "1.2.12"},
        {"\xEF\xBB\xBF"
         "1.2.12",
         "1.2.12"},
        {" \xEF\xBB\xBF 2 ", "2"},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"1.2.11a", std::nullopt},
        {"v1.2.12", std::nullopt},
        {"1. 2", std::nullopt},
        {"<html>", std::nullopt},
        {"版本号  1.2.11", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionOf(c.line), c.version) << c.line;
}

TEST(UpdateCheck, TheUpdaterIsOfferedOnlyForAnotherVersionWithAnArgument) {
    struct Case {
        std::string version;
        std::string argument;
        bool check;
        bool loaded;
        bool offered;
        std::string offeredBefore = {};
    };
    // The updater is offered only when all of these hold: the run loaded, the check flag is set,
    // line two is not empty, and line one is a valid version that differs from 1.2.11 and, after
    // trimming, from offeredBefore.
    const Case cases[] = {
        {"1.2.12", "http://u/", true, true, true},
        {"1.2.10", "http://u/", true, true, true}, // any difference, not only a higher one
        {" 1.2.12 ", "http://u/", true, true, true},
        {"1.2.11", "http://u/", true, true, false},
        {" 1.2.11\t", "http://u/", true, true, false},
        {"1.2.12", "", true, true, false},
        {"1.2.12", "http://u/", false, true, false}, // two program arguments
        {"<!DOCTYPE html>", "<html>", true, true, false},
        {"版本号  1.2.11", "http://u/", true, true, false},
        {"1.2.12", "http://u/", true, false, false},
        // Told of once: not again at the next start, a newer one is.
        {"1.2.12", "http://u/", true, true, false, "1.2.12"},
        {" 1.2.12", "http://u/", true, true, false, "1.2.12"},
        {"1.2.13", "http://u/", true, true, true, "1.2.12"},
    };
    for (const auto& c : cases) {
        RemoteConfig config;
        config.Loaded = c.loaded;
        config.VersionLine = c.version;
        config.UpdaterArgument = c.argument;
        EXPECT_EQ(ShouldStartUpdater(config, c.check, c.offeredBefore), c.offered)
            << c.version << "|" << c.argument << "|" << c.offeredBefore;
        // What the run then offered, once the updater runs.
        config.UpdaterStarted = c.offered;
        // VersionOffered gives the trimmed version for a run that started the updater, and nothing
        // otherwise.
        EXPECT_EQ(VersionOffered(config),
                  c.offered ? VersionOf(c.version) : std::optional<std::string>());
    }
}

namespace {
// A stand-in updater that writes its arguments, one a line, and the process
// it was told to wait for.
void WriteFakeUpdater(const std::string& path) {
    // Writes to a .tmp file and renames it, so args.txt appears only once complete and the polling
    // test never reads half of it.
    WriteFile(path, "#!/bin/sh\n"
                    "out=\"$(dirname \"$0\")/args.txt\"\n"
                    "{ printf '%s\\n' \"$@\"; echo \"wait=$KEST_WAIT_PID\"; } > \"$out.tmp\"\n"
                    "mv \"$out.tmp\" \"$out\"\n");
    ::chmod(path.c_str(), 0755);
}
} // namespace

TEST(UpdateCheck, TheUpdaterGetsSeparateArgumentsWithoutAShell) {
    TempDir dir;
    // Named UpdateApp in the folder passed to StartUpdater, which is where the launch looks for
    // it.
    WriteFakeUpdater(dir / "UpdateApp");
    RemoteConfig config;
    // Quotes, blanks and shell syntax in line 2 stay one literal argument.
    config.UpdaterArgument = "http://u/new version\"; touch $(echo pwned)";
    // StartUpdater only launches it; the test then polls until the script has written args.txt.
    ASSERT_TRUE(StartUpdater(dir.Path(), config));
    ASSERT_TRUE(PumpUntil([&] { return tumoli::platform::FileExists(dir / "args.txt"); }));
    // The script receives two arguments, line two unchanged and Morvane.exe, and sees
    // KEST_WAIT_PID set to this test's process id.
    EXPECT_EQ(ReadFile(dir / "args.txt"), "http://u/new version\"; touch $(echo pwned)\n"
                                          "Morvane.exe\n"
                                          "wait=" +
                                              std::to_string(::getpid()) + "\n");
}

TEST(UpdateCheck, NoUpdaterMeansNotStarted) {
    TempDir dir;
    RemoteConfig config;
    config.UpdaterArgument = "http://u/";
    // No UpdateApp in the folder, a file that is not executable, and an empty folder path all
    // report false.
    EXPECT_FALSE(StartUpdater(dir.Path(), config));
    WriteFile(dir / "UpdateApp", "#!/bin/sh\nexit 0\n"); // not executable
    EXPECT_FALSE(StartUpdater(dir.Path(), config));
    EXPECT_FALSE(StartUpdater("", config));
}

TEST(DriverHelper, RunsBesideTheProgramOrReportsItMissing) {
    TempDir dir;
    // A missing USBSetup or an empty folder path reports false.
    EXPECT_FALSE(StartDriverHelper(dir.Path()));
    EXPECT_FALSE(StartDriverHelper(""));
    WriteFile(dir / "USBSetup", "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/ran.tmp\"\n"
                                "mv \"$(dirname \"$0\")/ran.tmp\" \"$(dirname \"$0\")/ran\"\n");
    ::chmod((dir / "USBSetup").c_str(), 0755);
    ASSERT_TRUE(StartDriverHelper(dir.Path()));
    ASSERT_TRUE(PumpUntil([&] { return tumoli::platform::FileExists(dir / "ran"); }));
    // The script writes its argument count, so 0 shows the helper was started with no arguments.
    EXPECT_EQ(ReadFile(dir / "ran"), "0\n"); // no arguments
    // kDriverHelperMissing is the fixed message text, compared byte for byte.
    EXPECT_STREQ(kDriverHelperMissing, "驱动文件遭到破坏！");
}
