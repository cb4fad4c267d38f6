#include "platform/code_page.h"

#include "platform/gbk_tables.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace tumoli::platform {
namespace {

constexpr char32_t kRawByteBase = 0xF700;

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// One converter per thread and direction: iconv_t is not thread-safe and
// opening one per call would dominate the cost of loading large lists.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as possible; returns the number of input bytes used.
    // Stops at the first sequence the target cannot take or the source does not hold.
    size_t Convert(std::string_view in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        while (srcLeft > 0) {
            // Straight into the result: GBK to UTF-8 grows by half at most.
            const size_t start = out.size();
            out.resize(start + srcLeft + srcLeft / 2 + 16);
            char* dst = out.data() + start;
            size_t dstLeft = out.size() - start;
            const size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.resize(out.size() - dstLeft);
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) break;
        }
        return in.size() - srcLeft;
    }

private:
    iconv_t cd_;
};

Converter& FromGbk() {
    thread_local Converter c("UTF-8", "GBK");
    return c;
}

Converter& ToGbk() {
    thread_local Converter c("GBK", "UTF-8");
    return c;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const size_t len = DecodeUtf8(bytes, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

namespace {
// Below this a text goes through iconv itself: the tables cost a few
// milliseconds to make, more than short texts (settings, names) ever take.
constexpr size_t kTableThreshold = 4096;

void AppendRaw(std::string& out, unsigned char byte) {
    AppendUtf8(out, kRawByteBase + byte);
}
} // namespace

void AppendGbkAsUtf8(std::string_view gbk, std::string& out) {
    const GbkDecoding& t = GbkDecodeTable();
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    const size_t n = gbk.size();
    for (size_t i = 0; i < n;) {
        // Runs of ASCII, the bulk of a list's bytes, are copied whole.
        size_t ascii = i;
        while (ascii < n && p[ascii] < 0x80)
            ++ascii;
        if (ascii > i) {
            out.append(gbk.data() + i, ascii - i);
            i = ascii;
            if (i == n) break;
        }
        const unsigned char b = p[i];
        const GbkChar* c = nullptr;
        size_t used = 1;
        if (t.Single[b].Length) {
            c = &t.Single[b];
        } else if (t.Lead[b] && i + 1 < n && t.Pair[b << 8 | p[i + 1]].Length) {
            c = &t.Pair[b << 8 | p[i + 1]];
            used = 2;
        }
        if (c)
            out.append(c->Utf8, c->Length);
        else
            AppendRaw(out, b); // only this byte: the next may start a character
        i += used;
    }
}

std::string GbkToUtf8(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    if (gbk.size() >= kTableThreshold) {
        AppendGbkAsUtf8(gbk, out);
        return out;
    }
    size_t pos = 0;
    while (pos < gbk.size()) {
        pos += FromGbk().Convert(gbk.substr(pos), out);
        if (pos < gbk.size()) {
            AppendRaw(out, static_cast<unsigned char>(gbk[pos]));
            ++pos;
        }
    }
    return out;
}

// Start of a raw-byte placeholder U+F780..U+F7FF: EF 9E 80 .. EF 9F BF.
size_t FindPlaceholder(std::string_view s, size_t from) {
    for (size_t i = s.find('\xEF', from); i != std::string_view::npos; i = s.find('\xEF', i + 1)) {
        if (i + 2 < s.size() && (s[i + 1] == '\x9E' || s[i + 1] == '\x9F') &&
            (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80)
            return i;
    }
    return std::string_view::npos;
}

void AppendUtf8AsGbk(std::string_view utf8, std::string& out) {
    const GbkEncoding& t = GbkEncodeTable();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        size_t ascii = i;
        while (ascii < n && p[ascii] < 0x80)
            ++ascii;
        if (ascii > i) {
            out.append(utf8.data() + i, ascii - i);
            i = ascii;
            if (i == n) break;
        }
        char32_t cp;
        const size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            out += '?'; // a byte that is no UTF-8
            ++i;
            continue;
        }
        i += len;
        if (cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF) {
            out += static_cast<char>(cp - kRawByteBase); // a byte kept from a load
        } else if (cp >= 0xE0000 && cp <= 0xE007F) {
            // Tag characters: the system's converter drops them.
        } else if (cp > 0xFFFF || t[cp] == 0) {
            out += '?'; // GBK has no such character
        } else if (t[cp] < 0x100) {
            out += static_cast<char>(t[cp]);
        } else {
            out += static_cast<char>(t[cp] >> 8);
            out += static_cast<char>(t[cp] & 0xFF);
        }
    }
}

std::string Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    if (utf8.size() >= kTableThreshold) {
        AppendUtf8AsGbk(utf8, out);
        return out;
    }
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t placeholder = FindPlaceholder(utf8, pos);
        const size_t end = placeholder == std::string_view::npos ? utf8.size() : placeholder;
        while (pos < end) {
            pos += ToGbk().Convert(utf8.substr(pos, end - pos), out);
            if (pos < end) {
                // A character GBK cannot hold, or bytes that are no UTF-8.
                char32_t skipped;
                const size_t len = DecodeUtf8(utf8, pos, skipped);
                pos += len ? len : 1;
                out += '?';
            }
        }
        if (placeholder != std::string_view::npos) {
            char32_t cp;
            DecodeUtf8(utf8, pos, cp);
            out += static_cast<char>(cp - kRawByteBase);
            pos += 3;
        }
    }
    return out;
}

} // namespace tumoli::platform
