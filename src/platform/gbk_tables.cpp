/*
 * Builds the GBK lookup tables by running each single byte, each byte pair and each BMP code point
 * through iconv. Iconv wraps one conversion descriptor, and Whole resets it and converts one
 * complete input. MakeDecoding first classifies the 256 single bytes, then converts pairs only for
 * bytes found to be lead bytes. MakeEncoding builds the UTF-8 of each code point from 0x80 to
 * 0xFFFF and stores its one- or two-byte GBK result. Function-local statics build each table on
 * the first call.
 */
#include "platform/gbk_tables.h"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace tumoli::platform {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts the whole input as one step; the output's length, -1 when the
    // input is not a whole character sequence (errno tells why).
    int Whole(const char* in, size_t inLength, char* out, size_t outRoom) {
        // Null arguments return the descriptor to its initial state, so a failed earlier
        // conversion cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        char* dst = out;
        size_t srcLeft = inLength, dstLeft = outRoom;
        // Any input byte left unconverted also counts as failure, so only complete characters are
        // accepted.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return -1;
        return static_cast<int>(outRoom - dstLeft);
    }

private:
    iconv_t cd_;
};

GbkChar CharOf(const char* utf8, int length) {
    GbkChar c;
    if (length <= 0 || length > 4) return c; // one UTF-8 character at most
    c.Length = static_cast<uint8_t>(length);
    for (int i = 0; i < length; ++i)
        c.Utf8[i] = utf8[i];
    return c;
}

std::unique_ptr<GbkDecoding> MakeDecoding() {
    auto t = std::make_unique<GbkDecoding>();
    Iconv fromGbk("UTF-8", "GBK");
    char out[16];
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        const int n = fromGbk.Whole(&in, 1, out, sizeof out);
        // A byte that converts alone is a single character. A byte rejected with EINVAL
        // (incomplete input) is marked as a lead byte, and a byte rejected for any other reason is
        // neither.
        if (n > 0)
            t->Single[b] = CharOf(out, n);
        else
            t->Lead[b] = errno == EINVAL; // the start of something longer
    }
    for (int lead = 0; lead < 256; ++lead) {
        if (!t->Lead[lead]) continue;
        for (int trail = 0; trail < 256; ++trail) {
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            // A failed pair gives -1, which CharOf turns into an empty GbkChar, so Pair holds
            // Length 0 for every trail byte that forms no character.
            t->Pair[lead << 8 | trail] = CharOf(out, fromGbk.Whole(in, 2, out, sizeof out));
        }
    }
    return t;
}

std::unique_ptr<GbkEncoding> MakeEncoding() {
    auto t = std::make_unique<GbkEncoding>();
    Iconv toGbk("GBK", "UTF-8");
    char in[3], out[16];
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue; // no character
        int len;
        // UTF-8 is built by hand; e.g. U+00E9 gives C3 A9 and U+4E2D gives E4 B8 AD.
        if (cp < 0x800) {
            in[0] = static_cast<char>(0xC0 | (cp >> 6));
            in[1] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 2;
        } else {
            in[0] = static_cast<char>(0xE0 | (cp >> 12));
            in[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            in[2] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 3;
        }
        const int n = toGbk.Whole(in, static_cast<size_t>(len), out, sizeof out);
        // Any other result, failure included, leaves the entry 0, meaning GBK has no form for it.
        if (n == 1)
            (*t)[cp] = static_cast<uint8_t>(out[0]);
        else if (n == 2)
            (*t)[cp] = static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 |
                                             static_cast<uint8_t>(out[1]));
    }
    return t;
}

} // namespace

const GbkDecoding& GbkDecodeTable() {
    // MakeDecoding runs once even with several first callers at once; if iconv cannot be opened,
    // the exception leaves this call and the next call tries again.
    static const std::unique_ptr<GbkDecoding> table = MakeDecoding();
    return *table;
}

const GbkEncoding& GbkEncodeTable() {
    static const std::unique_ptr<GbkEncoding> table = MakeEncoding();
    return *table;
}

} // namespace tumoli::platform
