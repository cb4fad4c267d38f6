// OBEX responses from a phone: the decoder must never read outside the
// packet, must end every header walk, and what it accepts must be exactly
// as long as its length field, with a description no longer than its cap.

#include "bluetooth/transfer/obex/obex_response.h"

#include <cstdlib>

using namespace tumoli::bluetooth;

namespace {

size_t Characters(const std::string& utf8) {
    size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const ObexPacketLength length = ReadPacketLength(bytes);
    if (length && (size < 3 || *length.Length < 3)) std::abort();
    for (const auto kind : {ObexResponseKind::Ordinary, ObexResponseKind::Connect}) {
        const ObexDecoded d = DecodeResponse(bytes, kind);
        if (!d) {
            if (d.Error.At > size || d.Error.Text().empty()) std::abort();
            continue;
        }
        if (d.Response->Length != size || !length) std::abort();
        if (kind == ObexResponseKind::Connect && size < 7) std::abort();
        if (d.Response->Description) {
            const std::string& text = *d.Response->Description;
            if (Characters(text) > kDescriptionCap) std::abort();
            for (const char c : text)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
            (void)ObexErrorText(d.Response->Code, text);
        }
    }
    return 0;
}
