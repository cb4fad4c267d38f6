// Chunked bodies: however a body is cut into blocks, the decoder writes the
// same bytes, stops at the same byte with the same result, and never takes
// more than it was given.

#include "download/engine/chunk_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

namespace {
struct Outcome {
    std::string data;
    ChunkDecoder::Result status = ChunkDecoder::Result::NeedMore;
    size_t consumed = 0;
    int64_t sum = 0;
};

// Feeds the body in pieces as a session does, up to the first result other
// than NeedMore.
Outcome Decode(std::string_view body, size_t piece) {
    ChunkDecoder d;
    Outcome o;
    for (size_t i = 0; i < body.size(); i += piece) {
        const std::string_view part = body.substr(i, piece);
        const auto fed = d.Feed(part, [&](std::string_view p) {
            o.data += p;
            return true;
        });
        if (fed.consumed > part.size()) std::abort();
        if (fed.status == ChunkDecoder::Result::NeedMore && fed.consumed != part.size())
            std::abort(); // every write was taken, so every byte must be
        o.consumed += fed.consumed;
        o.status = fed.status;
        if (fed.status != ChunkDecoder::Result::NeedMore) break;
    }
    o.sum = d.Sum();
    return o;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = data[0] % 16 + 1;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = Decode(body, body.size() ? body.size() : 1);
    const Outcome split = Decode(body, piece);
    if (whole.data != split.data || whole.status != split.status ||
        whole.consumed != split.consumed || whole.sum != split.sum)
        std::abort();
    if (static_cast<int64_t>(split.data.size()) > split.sum) std::abort();
    return 0;
}
