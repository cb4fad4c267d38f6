// The AT reply reader: where each reply ends, fed whole, split at every
// point and byte by byte, with what follows the end left alone.

#include "bluetooth/transfer/obex/at_reply.h"

#include <gtest/gtest.h>
#include <string>

using namespace tumoli::bluetooth;
using State = ATReplyReader::State;

namespace {

struct Fed {
    State state;
    size_t used;
};

// Feeds the bytes in chunks of `piece` and stops once the reader is done, so nothing after the
// reply's end is offered; `used` sums what each Feed call reports it took. `piece` must be
// nonzero, or `at` never advances.
Fed FeedInPieces(const std::string& bytes, size_t piece) {
    ATReplyReader r;
    size_t used = 0;
    for (size_t at = 0; at < bytes.size() && !r.Done(); at += piece) {
        // The last chunk may be shorter: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
        const size_t n = std::min(piece, bytes.size() - at);
        used += r.Feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n));
    }
    return {r.Result(), used};
}

} // namespace

TEST(ATReply, EndsOnOkErrorPromptAndConnectWhateverThePieces) {
    struct Case {
        const char* reply;
        State state;
        // In "\r\nCONNECT\r\n" that is 9, so the CR LF and anything after it stay unread.
        size_t used; // bytes up to the end of the reply
    };
    const Case cases[] = {
        {"ATZ\r\r\nOK\r\n", State::Ok, 10},
        {"\r\nOK\r\n", State::Ok, 6},
        {"\r\nERROR\r\n", State::Error, 7},
        {"AT+X\r\r\n+CME ERROR: 4\r\n", State::Error, 17},
        {"\r\n> ", State::Prompt, 3},
        {"\r\nCONNECT\r\n\x80\x00\x07", State::Connect, 9},
        {"\r\nCONNECT 115200\r\n", State::Connect, 9},
        {"\r\nOK", State::Waiting, 4},
        {"OK\r\n", State::Waiting, 4},
        {"", State::Waiting, 0},
    };
    for (const Case& c : cases) {
        const std::string reply = c.reply;
        // The whole reply at once, then 1, 2 and 3 bytes at a time; an empty reply uses 1, since a
        // piece of 0 would never advance.
        for (size_t piece : {reply.size() ? reply.size() : 1, size_t{1}, size_t{2}, size_t{3}}) {
            const Fed f = FeedInPieces(reply, piece);
            EXPECT_EQ(f.state, c.state) << c.reply << " in pieces of " << piece;
            EXPECT_EQ(f.used, c.used) << c.reply << " in pieces of " << piece;
        }
    }
}

TEST(ATReply, ARepliesWithoutEndStopsAtItsCap) {
    ATReplyReader r;
    // No line end ever comes, so only the cap can end the reply.
    const std::string noise(ATReplyReader::kReplyCap + 100, 'x');
    const size_t used =
        r.Feed(std::span(reinterpret_cast<const uint8_t*>(noise.data()), noise.size()));
    EXPECT_EQ(r.Result(), State::TooLong);
    EXPECT_EQ(used, ATReplyReader::kReplyCap);
    EXPECT_EQ(r.Reply().size(), ATReplyReader::kReplyCap);
    // The message stays short even though the reply reaches the cap.
    EXPECT_LE(r.MessageText().size(), 200u);
}

TEST(ATReply, MessagesShowTheReplyOnOneCleanLine) {
    ATReplyReader r;
    const std::string reply = "AT+CPROT=0\r\r\n\x1b[2J+CME ERROR: 3\r\n";
    r.Feed(std::span(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()));
    ASSERT_EQ(r.Result(), State::Error);
    // The CR CR LF becomes one space, the escape byte is dropped, and the text ends before the
    // colon.
    EXPECT_EQ(r.MessageText(), "AT+CPROT=0 [2J+CME ERROR");
}
