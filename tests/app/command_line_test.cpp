/*
 * Checks how ParseCommandLine turns the argument list into an optional link and an update-check
 * flag, and how HandOverText and ReceivedLink put on and take off the leading "1" that marks a
 * handed-over link.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

using namespace tumoli::app;
using Args = std::vector<std::string>;

TEST(CommandLine, TheFourCases) {
    struct Case {
        Args args;
        std::optional<std::string> link;
        bool checkForUpdate;
    };
    // A link comes only from a first argument that starts with "1": the "1" is dropped and later
    // arguments are joined with single blanks. The two-argument case is the only one here that
    // turns the update check off.
    const Case cases[] = {
        {{}, std::nullopt, true},
        {{"1kestdown:bdown&durl=x"}, "kestdown:bdown&durl=x", true},
        {{"kestdown:bdown&durl=x"}, std::nullopt, true}, // a bare link is ignored
        {{"1"}, "", true},
        {{"a", "b"}, std::nullopt, false}, // two: no update check, nothing else
        {{"1kestdown:btext", "hello", "world"}, "kestdown:btext hello world", true},
        {{"x", "1", "2"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto r = ParseCommandLine(c.args);
        EXPECT_EQ(r.Link, c.link) << c.args.size();
        EXPECT_EQ(r.CheckForUpdate, c.checkForUpdate) << c.args.size();
    }
}

TEST(CommandLine, HandOver) {
    EXPECT_EQ(HandOverText({"kestdown:binfo"}), "1kestdown:binfo");
    EXPECT_EQ(HandOverText({}), std::nullopt);
    EXPECT_EQ(HandOverText({"a", "b"}), std::nullopt);
    EXPECT_EQ(ReceivedLink("1kestdown:binfo"), "kestdown:binfo");
    EXPECT_EQ(ReceivedLink("2kestdown:binfo"), std::nullopt);
    EXPECT_EQ(ReceivedLink(""), std::nullopt);
}
