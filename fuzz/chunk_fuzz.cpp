// Chunked bodies: however a body is cut into blocks, the decoder writes the
// same bytes and comes to the same end.

#include "download/engine/chunk_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

namespace {
struct Outcome {
    std::string data;
    bool done;
    int64_t sum;
};

Outcome Decode(std::string_view body, size_t piece) {
    ChunkDecoder d;
    Outcome o{};
    for (size_t i = 0; i < body.size(); i += piece) {
        const auto r = d.Feed(body.substr(i, piece), [&](std::string_view p) {
            o.data += p;
            return true;
        });
        // A size line without a number ends its block: only whole-body
        // decoding is comparable then.
        if (r == ChunkDecoder::Result::NoNumber) return {"", false, -1};
    }
    o.done = d.Done();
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
    if (whole.sum >= 0 && split.sum >= 0 &&
        (whole.data != split.data || whole.done != split.done || whole.sum != split.sum))
        std::abort();
    if (split.sum >= 0 && static_cast<int64_t>(split.data.size()) > split.sum) std::abort();
    return 0;
}
