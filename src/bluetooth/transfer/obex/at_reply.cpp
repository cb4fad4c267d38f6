#include "bluetooth/transfer/obex/at_reply.h"

#include "bluetooth/transfer/obex/obex_response.h"

#include <string_view>

namespace tumoli::bluetooth {
namespace {

constexpr size_t kMessageCap = 200;

bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

ATReplyReader::State ATReplyReader::Match() const {
    // Checked after every byte, so a suffix test finds each end as soon as
    // its last byte arrives.
    if (EndsWith(reply_, "\r\nOK\r\n")) return State::Ok;
    if (EndsWith(reply_, "ERROR")) return State::Error;
    if (EndsWith(reply_, "\r\n>")) return State::Prompt;
    if (EndsWith(reply_, "CONNECT")) return State::Connect;
    return State::Waiting;
}

size_t ATReplyReader::Feed(std::span<const uint8_t> bytes) {
    size_t used = 0;
    while (!Done() && used < bytes.size()) {
        if (reply_.size() == kReplyCap) {
            state_ = State::TooLong;
            break;
        }
        reply_.push_back(static_cast<char>(bytes[used++]));
        state_ = Match();
    }
    return used;
}

std::string ATReplyReader::MessageText() const {
    // Line breaks become single blanks; other control characters go.
    std::string flat;
    bool blank = false;
    for (const char c : reply_) {
        if (c == '\r' || c == '\n') {
            blank = !flat.empty();
            continue;
        }
        if (blank) flat.push_back(' ');
        blank = false;
        flat.push_back(c);
    }
    return CleanPeerText(flat, kMessageCap);
}

} // namespace tumoli::bluetooth
