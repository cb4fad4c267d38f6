#pragma once
// Decoding a chunked body as it arrives, block by block. A size line or the
// line end after a chunk that is split across blocks is carried over, so
// the outcome does not depend on where the blocks are cut.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::download {

class ChunkDecoder {
public:
    enum class Result {
        NeedMore, // the body goes on: more is due
        Done,     // the last chunk (size 0) arrived; what follows is not read
        NoNumber, // a size line held no number (or ran past kMaxSizeLine)
    };
    struct FeedResult {
        Result status;
        // Bytes of the input taken: all of them for NeedMore, unless write
        // refused a piece (decoding stops before that piece); up to the end
        // of the last size line for Done; up to the end of the bad size line
        // for NoNumber. What is past that is the caller's.
        size_t consumed;
    };
    // A size line has no reason to be long; a runaway one is no number.
    static constexpr size_t kMaxSizeLine = 4096;

    // Passes each piece of chunk data to write(piece), which returns false
    // when the piece could not be stored.
    template <class Write> FeedResult Feed(std::string_view bytes, Write&& write);

    int64_t Remaining() const { return remaining_; } // bytes still due in this chunk
    int64_t Sum() const { return sum_; }             // sizes of all chunks seen
    bool Done() const { return state_ == State::Done; }

private:
    enum class State {
        // Waits for the LF that ends a size line, gathering it in line_.
        // → Data for a size of 1 or more, → Done for 0; a line without a
        // number is reported and the next line is read as a size line.
        SizeLine,
        // Waits for the remaining_ bytes of the chunk, handed to write as
        // they come. → DataEnd when the chunk is whole.
        Data,
        // Waits for the CR after chunk data, taken when it is there. → DataEndLf
        DataEnd,
        // Waits for the LF after chunk data, taken when it is there. → SizeLine
        DataEndLf,
        // The last chunk arrived; nothing more is read, trailers included.
        Done,
    };
    void SetState(State next) { state_ = next; }
    // Reads the size line in line_; returns the result to stop with, or
    // NeedMore to go on with the data.
    Result TakeSizeLine();

    State state_ = State::SizeLine;
    std::string line_;
    int64_t remaining_ = 0;
    int64_t sum_ = 0;
};

template <class Write>
ChunkDecoder::FeedResult ChunkDecoder::Feed(std::string_view b, Write&& write) {
    size_t i = 0;
    while (i < b.size()) {
        switch (state_) {
        case State::Done:
            return {Result::Done, i};
        case State::DataEnd:
            if (b[i] == '\r') ++i;
            SetState(State::DataEndLf);
            break;
        case State::DataEndLf:
            if (b[i] == '\n') ++i;
            SetState(State::SizeLine);
            break;
        case State::SizeLine: {
            const auto lf = b.find('\n', i);
            const size_t end = lf == std::string_view::npos ? b.size() : lf;
            // Never more than one byte past the limit, wherever the block ends.
            const size_t take = std::min(end - i, kMaxSizeLine + 1 - line_.size());
            line_.append(b.substr(i, take));
            i += take;
            if (line_.size() > kMaxSizeLine) {
                line_.clear();
                return {Result::NoNumber, i};
            }
            if (lf == std::string_view::npos) return {Result::NeedMore, i};
            ++i; // the LF
            const Result r = TakeSizeLine();
            if (r != Result::NeedMore) return {r, i};
            break;
        }
        case State::Data: {
            const size_t n = static_cast<size_t>(
                std::min<int64_t>(remaining_, static_cast<int64_t>(b.size() - i)));
            if (!write(b.substr(i, n))) return {Result::NeedMore, i};
            remaining_ -= static_cast<int64_t>(n);
            i += n;
            if (remaining_ == 0) SetState(State::DataEnd);
            break;
        }
        }
    }
    return {state_ == State::Done ? Result::Done : Result::NeedMore, i};
}

} // namespace tumoli::download
