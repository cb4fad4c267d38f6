// The text rules of download tasks: file names, size and progress texts,
// download suffixes, icon names and redirect targets.

#include "download/tasks/download_suffixes.h"
#include "download/tasks/file_naming.h"
#include "download/tasks/partial_mark.h"
#include "download/tasks/restart_policy.h"
#include "download/tasks/task_texts.h"
#include "download/tasks/thread_load.h"

#include <gtest/gtest.h>

using namespace tumoli::download;

namespace {

// 14:05:09 local time today.
std::time_t At140509() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    return std::mktime(&tm);
}

} // namespace

TEST(TaskFileName, NamesFromRequestsAndAddresses) {
    struct Case {
        const char* requested;
        const char* url;
        const char* name;
    };
    const std::string longName(300, 'a');
    const Case cases[] = {
        {"", "http://h/dl/game.jar?id=7", "game.jar"},     // cut after the known type
        {"", "http://h/get.php?id=7", "14-05-09"},         // no type: time of day, no extension
        {"my:file.mp3", "http://h/a.mp3", "14-05-09.mp3"}, // forbidden character
        {"song", "http://h/a.mp3", "song"},                // no type inside the name itself
        {"", "http://h/a/Ring.MP3", "Ring.MP3"},           // letter case kept
        {"tone.amr", "http://h/x", "tone.amr"},
        {"", "http://h/theme.sisx", "theme.sisx"}, // four-letter type without a dot
        {"clip", "http://h/x", "clip"},
        {"clip.3gp.bak", "http://h/x", "clip.3gp"}, // cut after the last known type
        {"..", "http://h/x", "14-05-09"},           // never the parent folder
        {".", "http://h/x", "14-05-09"},
        {"", "http://h/", "14-05-09"},              // empty
        {"a\tb.mp3", "http://h/x", "14-05-09.mp3"}, // control character
        {"a\x7f"
         "b",
         "http://h/x", "14-05-09"},
        {"", "http://h/a%2F..%2Fb.jar", "a%2F..%2Fb.jar"}, // encoded stays one component
        {"", "http://h/dir\\x.mp3", "14-05-09.mp3"},       // backslash
        {"歌曲.mp3", "http://h/x", "歌曲.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskFileName(c.requested, c.url, At140509()), c.name)
            << c.requested << " / " << c.url;
    EXPECT_EQ(TaskFileName(longName, "http://h/x", At140509()), "14-05-09");
    EXPECT_EQ(TaskFileName(std::string(251, 'b') + ".mp3", "http://h/x", At140509()).size(), 255u);
}

TEST(TaskFileName, NumberedNamesStayWithinTheLimit) {
    EXPECT_EQ(NumberedName("song.mp3", 2), "song(2).mp3");
    EXPECT_EQ(NumberedName("a.tar.gz", 3), "a.tar(3).gz");
    EXPECT_EQ(NumberedName("14-05-09", 2), "14-05-09(2)");
    EXPECT_EQ(NumberedName(".hidden", 2), ".hidden(2)");
    const std::string longStem(251, 'x');
    EXPECT_EQ(NumberedName(longStem + ".mp3", 12).size(), 255u);
    // A cut never leaves half a character behind.
    std::string chinese;
    for (int i = 0; i < 83; ++i)
        chinese += "歌"; // 249 bytes
    const std::string n = NumberedName(chinese + ".mp3", 2);
    EXPECT_LE(n.size(), 255u);
    EXPECT_EQ(n.substr(n.size() - 7), "(2).mp3");
    EXPECT_EQ((n.size() - 7) % 3, 0u);
}

TEST(TaskTexts, SizeTextsAreCutNotRounded) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {905218, "905.2K"}, {25000, "25K"},    {2512345, "2.5M"},  {1000, "1K"},
        {1000001, "1M"},    {8791234, "8.7M"}, {1000000, "1000K"}, {999, "0.9K"},
        {50, "0K"},         {0, "0K"},         {1999999, "1.9M"},  {5368709120, "5368.7M"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskSizeText(c.bytes), c.text) << c.bytes;
}

TEST(TaskTexts, PercentagesOnlyForAKnownLength) {
    EXPECT_EQ(PercentText(0, 1000), "0%");
    EXPECT_EQ(PercentText(999, 1000), "99%");
    EXPECT_EQ(PercentText(5000000000, 10000000000), "50%"); // past 32 bits
    EXPECT_EQ(PercentText(123, -1), "");
    EXPECT_EQ(PercentText(123, 0), "");
}

TEST(DownloadSuffixes, SuffixAndTypeRules) {
    EXPECT_EQ(kDownloadSuffixes.size(), 41u);
    for (const char* yes :
         {"http://h/a.mp3", "http://h/A.MP3", "x.Jar", "theme.SISX", "a.rm", "pkg.mpkg", "a.3gp"})
        EXPECT_TRUE(EndsWithDownloadSuffix(yes)) << yes;
    for (const char* no : {"http://h/a.mp3?x=1", "http://h/a.html", "", "mp3", "a.mp3 "})
        EXPECT_FALSE(EndsWithDownloadSuffix(no)) << no;

    EXPECT_EQ(CutAtKnownType("game.jar?id=7").Name, "game.jar");
    EXPECT_EQ(CutAtKnownType("game.jar?id=7").Extension, ".jar");
    EXPECT_EQ(CutAtKnownType("A.MP3").Extension, ".MP3");
    // Three-letter entries never match a four-character window.
    EXPECT_EQ(CutAtKnownType("movie.rm").Extension, "");
    EXPECT_EQ(CutAtKnownType("abc").Name, "abc");
}

TEST(IconFileName, HashOfTheAddressWithItsExtension) {
    const std::string a = IconFileName("http://a.example/icons/1.png");
    const std::string b = IconFileName("http://b.example/icons/1.png");
    EXPECT_NE(a, b); // same file name, different places
    EXPECT_EQ(a.size(), 16u + 4u);
    EXPECT_EQ(a.substr(16), ".png");
    EXPECT_EQ(a, IconFileName("http://a.example/icons/1.png")); // stable
    EXPECT_EQ(IconFileName("http://h/i.GIF?size=2").substr(16), ".gif");
    EXPECT_EQ(IconFileName("http://h/icon").size(), 16u);
    EXPECT_EQ(IconFileName("http://h/x.p/../..").size(), 16u); // no odd extension
}

TEST(ErrorRules, RecoverableErrors) {
    for (int id : {3, 6, 11, 500, 503, 10038, 10054, 10060})
        EXPECT_TRUE(IsRecoverableError(id)) << id;
    for (int id : {1, 4, 7, 8, 9, 10, 404, 416, 502, 10061, 11001})
        EXPECT_FALSE(IsRecoverableError(id)) << id;
}

TEST(ErrorRules, RestartWaits) {
    const RestartWaits waits; // 1 s, doubled, up to 30 s; Retry-After up to 60 s
    struct Case {
        int error, restart;
        std::optional<int64_t> retryAfter;
        bool grew; // the file grew during the attempt that ended
        int ms;
    };
    const Case cases[] = {
        {503, 1, std::nullopt, false, 1000},
        {503, 2, std::nullopt, false, 2000},
        {3, 3, std::nullopt, false, 4000},
        {10054, 5, std::nullopt, false, 16000},
        {500, 6, std::nullopt, false, 30000},
        {10060, 9, std::nullopt, false, 30000},
        // Retry-After counts when it asks for longer than the doubling wait.
        {503, 1, 2, false, 2000},
        {503, 4, 2, false, 8000},
        {503, 1, 0, false, 1000},
        {503, 7, 0, false, 30000},
        {503, 1, 1, false, 1000},
        {503, 1, 61, false, 60000},
        {503, 1, 999999999999999999, false, 60000},
        {503, 1, -5, false, 1000},
        {3, 1, 5, false, 1000}, // a time-out has no Retry-After of its own
        // An early end or a reset after the file grew: the link worked.
        {6, 4, std::nullopt, true, 0},
        {10054, 4, std::nullopt, true, 0},
        // One that brought nothing waits like any other.
        {6, 1, std::nullopt, false, 1000},
        {6, 4, std::nullopt, false, 8000},
        {10054, 2, std::nullopt, false, 2000},
        // A server busy while the file grows still gets its wait.
        {503, 2, std::nullopt, true, 2000},
        {11, 4, std::nullopt, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestartDelayMs(c.error, c.restart, c.retryAfter, c.grew, waits), c.ms)
            << c.error << " " << c.restart << " " << c.grew;
}

TEST(PartialMarks, TextAndWhereAResumeMayStart) {
    const PartialMark m{"http://h/a.jar", 1000, "\"v1\""};
    EXPECT_EQ(FormatPartialMark(m), "1000\nhttp://h/a.jar\n\"v1\"");
    EXPECT_EQ(ParsePartialMark(FormatPartialMark(m)), m);
    for (const char* bad : {"", "1000", "1000\nhttp://h/a", "0\nu\nv", "-5\nu\nv", "x\nu\nv",
                            "10\n\nv", "10\nu\n", "10\nu\nv\r", "10\nu\nv\nw", "1e3\nu\nv"})
        EXPECT_EQ(ParsePartialMark(bad), std::nullopt) << bad;
    struct Case {
        std::optional<PartialMark> mark;
        const char* url;
        int64_t size, at;
    };
    const Case cases[] = {
        {m, "http://h/a.jar", 400, 400}, {m, "http://h/a.jar", 1000, 1000},
        {m, "http://h/a.jar", 1001, 0},  {m, "http://h/a.jar", 0, 0},
        {m, "http://h/b.jar", 400, 0},   {std::nullopt, "http://h/a.jar", 400, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResumeOffset(c.mark, c.url, c.size), c.at) << c.url << " " << c.size;
}
