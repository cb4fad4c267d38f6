// AT replies from a phone on a cable: whatever the bytes and however they
// are cut, the reader ends at the same byte with the same verdict, never
// holds more than its cap, and its message text is clean and short.

#include "bluetooth/transfer/obex/at_reply.h"

#include <cstdlib>

using namespace tumoli::bluetooth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size of the second run.
    const size_t piece = data[0] % 7 + 1;
    const std::span<const uint8_t> bytes(data + 1, size - 1);

    ATReplyReader whole;
    const size_t usedWhole = whole.Feed(bytes);

    ATReplyReader cut;
    size_t usedCut = 0;
    for (size_t at = 0; at < bytes.size() && !cut.Done(); at += piece)
        usedCut += cut.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)));

    if (usedWhole != usedCut || whole.Result() != cut.Result() || whole.Reply() != cut.Reply())
        std::abort();
    if (whole.Reply().size() > ATReplyReader::kReplyCap) std::abort();
    const std::string text = whole.MessageText();
    if (text.size() > 200 * 4) std::abort();
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    return 0;
}
