#include "download/engine/chunk_decoder.h"

namespace tumoli::download {

ChunkDecoder::Result ChunkDecoder::TakeSizeLine() {
    std::string_view text = line_;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Hexadecimal as far as it forms a number; an extension after ";" or
    // anything else after the digits is not read.
    int64_t size = 0;
    size_t digits = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            break;
        if (++digits > 15) break; // past any size a body can have
        size = size * 16 + v;
    }
    line_.clear();
    remaining_ = 0;
    if (digits == 0 || digits > 15) return Result::NoNumber;
    if (size == 0) {
        SetState(State::Done);
        return Result::Done;
    }
    sum_ += size;
    remaining_ = size;
    SetState(State::Data);
    return Result::NeedMore;
}

} // namespace tumoli::download
