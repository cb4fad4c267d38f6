#pragma once
// Decoding a chunked body as it arrives, block by block. A size line or the
// line end after a chunk that is split across blocks is carried over.

#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::download {

class ChunkDecoder {
public:
    enum class Result {
        NeedMore, // everything fed was used; more body is due
        Done,     // the last chunk (size 0) arrived; what follows is ignored
        NoNumber, // a size line held no number: the rest of this block is dropped
    };

    // Passes each piece of chunk data to write(piece), which returns false
    // when the piece could not be stored (decoding stops then, NeedMore).
    template <class Write> Result Feed(std::string_view bytes, Write&& write);

    int64_t Remaining() const { return remaining_; } // bytes still due in this chunk
    int64_t Sum() const { return sum_; }             // sizes of all chunks seen
    bool Done() const { return state_ == State::Done; }
    // True until the first size line has been read.
    bool AtFirstLine() const { return firstLine_; }

private:
    enum class State { SizeLine, Data, DataEnd, DataEndLf, Done };
    // Reads the size line in line_; returns the result to stop with, or
    // NeedMore to go on with the data.
    Result TakeSizeLine();

    State state_ = State::SizeLine;
    std::string line_;
    int64_t remaining_ = 0;
    int64_t sum_ = 0;
    bool firstLine_ = true;
};

template <class Write> ChunkDecoder::Result ChunkDecoder::Feed(std::string_view b, Write&& write) {
    size_t i = 0;
    while (i < b.size()) {
        switch (state_) {
        case State::Done:
            return Result::Done;
        case State::DataEnd:
            // The CR LF after chunk data is skipped when it is there.
            if (b[i] == '\r') ++i;
            state_ = State::DataEndLf;
            continue;
        case State::DataEndLf:
            if (b[i] == '\n') ++i;
            state_ = State::SizeLine;
            continue;
        case State::SizeLine: {
            const auto lf = b.find('\n', i);
            const size_t end = lf == std::string_view::npos ? b.size() : lf;
            line_.append(b.substr(i, end - i));
            // A size line has no reason to be long; a runaway one is no number.
            if (line_.size() > 4096) {
                line_.clear();
                return Result::NoNumber;
            }
            if (lf == std::string_view::npos) return Result::NeedMore;
            i = lf + 1;
            const Result r = TakeSizeLine();
            if (r != Result::NeedMore) return r;
            break;
        }
        case State::Data: {
            const size_t n = static_cast<size_t>(
                std::min<int64_t>(remaining_, static_cast<int64_t>(b.size() - i)));
            if (!write(b.substr(i, n))) return Result::NeedMore;
            remaining_ -= static_cast<int64_t>(n);
            i += n;
            if (remaining_ == 0) state_ = State::DataEnd;
            break;
        }
        }
    }
    return state_ == State::Done ? Result::Done : Result::NeedMore;
}

} // namespace tumoli::download
