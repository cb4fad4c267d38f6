#pragma once
// The reply of a phone on a serial cable to one AT command, gathered from
// pieces as they arrive. It ends on "\r\nOK\r\n", on "ERROR", on the "\r\n>"
// prompt, or on "CONNECT" (a phone that switches to OBEX at once answers so
// instead of OK). A reply that grows past its cap without an end is a fault
// of its own, so a chattering line cannot grow memory.
//
// Pure: bytes in, state out; the client does the reading.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tumoli::bluetooth {

class ATReplyReader {
public:
    enum class State { Waiting, Ok, Error, Prompt, Connect, TooLong };
    static constexpr size_t kReplyCap = 4096;

    // Takes the bytes up to the one that ends the reply and says how many it
    // took; the rest belongs to whatever follows the reply.
    size_t Feed(std::span<const uint8_t> bytes);
    State Result() const { return state_; }
    bool Done() const { return state_ != State::Waiting; }
    // The reply as received (at most kReplyCap bytes).
    const std::string& Reply() const { return reply_; }
    // The reply made fit for a message: control characters dropped
    // (CR and LF kept as line breaks), at most 200 characters.
    std::string MessageText() const;

private:
    State Match() const;

    std::string reply_;
    State state_ = State::Waiting;
};

} // namespace tumoli::bluetooth
