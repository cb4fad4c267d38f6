/*
 * Turns the raw bytes of a response head into the values a download acts on. ResponseHeadReader
 * gathers blocks until FindBodyStart sees the blank line, and Take hands the head over.
 * HeaderValue scans that text line by line, and ParseResponseFields calls it once for each header
 * it reads, passing Content-Disposition, Content-Range and Retry-After on to their own parsers. A
 * reader keeps only its buffer and its complete flag, so Take must be called before it can gather
 * the next head.
 */
#include "download/engine/http_response.h"

#include "platform/text_case.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tumoli::download {

using platform::LowerAscii;
using platform::TrimBlanks;

std::optional<size_t> FindBodyStart(std::string_view b) {
    // Byte i is LF and byte i+2 is LF: the CR LF CR LF end of the head.
    // Heads of bare LF lines (LF LF) are taken too.
    for (size_t i = b.find('\n'); i != std::string_view::npos; i = b.find('\n', i + 1)) {
        // Tested first so a CR LF CR LF end is cut after its last byte: in "HTTP/1.1 200
        // OK\r\n\r\n" the first LF is at 16, and 19, the whole length, comes back.
        if (i + 2 < b.size() && b[i + 2] == '\n' && b[i + 1] == '\r') return i + 3;
        if (i + 1 < b.size() && b[i + 1] == '\n') return i + 2;
    }
    return std::nullopt;
}

size_t ResponseHeadReader::Feed(std::string_view bytes) {
    if (complete_) return 0;
    const size_t before = head_.size();
    // Never past the limit, so where the blocks are cut changes nothing.
    const size_t taken = std::min(bytes.size(), kMaxHead - before);
    head_.append(bytes.substr(0, taken));
    // The blank line may have begun in the bytes already held; no end lies
    // further back, or it would have been found then.
    const size_t from = before >= 2 ? before - 2 : 0;
    if (const auto end = FindBodyStart(std::string_view(head_).substr(from))) {
        // Bytes of the block past the blank line are cut off again and not counted, so the caller
        // keeps them as the start of the body. With 10 bytes held ending in CR LF and a block of
        // CR LF then body bytes, from is 8, the end is found at 4, the head becomes 12 bytes and
        // Feed returns 2.
        head_.resize(from + *end);
        complete_ = true;
        return head_.size() - before;
    }
    // A head that fills kMaxHead without a blank line counts as complete, and Feed takes nothing
    // more until Take.
    complete_ = head_.size() == kMaxHead;
    return taken;
}

std::string ResponseHeadReader::Take() {
    complete_ = false;
    return std::exchange(head_, {});
}

StatusLine ParseStatusLine(std::string_view head) {
    // Only the first line is read: "HTTP/1.1 404 Not Found" gives Code "404" and Reason "Not
    // Found"; a line with one blank leaves Reason empty, one with none leaves both empty.
    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    StatusLine s;
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return s;
    const auto second = line.find(' ', first + 1);
    s.Code = line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                     : second - first - 1);
    if (second != std::string_view::npos) s.Reason = line.substr(second + 1);
    return s;
}

std::optional<std::string> HeaderValue(std::string_view head, std::string_view name) {
    size_t start = 0;
    while (start < head.size()) {
        auto end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The colon must follow the name directly, so "Name :" does not match; the first matching
        // line wins and later duplicates are never seen.
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i)
                same = LowerAscii(line[i]) == LowerAscii(name[i]);
            if (same) return std::string(TrimBlanks(line.substr(name.size() + 1)));
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string DispositionFilename(std::string_view value) {
    // The lowered copy only serves the search; the name is cut from the original at the same
    // index, as lowering ASCII keeps the length. "attachment; filename=report.pdf; size=10" gives
    // "report.pdf".
    std::string lower(value);
    for (char& c : lower)
        c = LowerAscii(c);
    const auto at = lower.find("filename=");
    if (at == std::string::npos) return {};
    std::string_view name = value.substr(at + 9);
    for (char stop : {';', ',', ' '})
        name = name.substr(0, name.find(stop));
    const auto sep = name.find_last_of("/\\");
    if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
    if (name == "." || name == ".." || name == "\"..\"" || name == "\".\"") return {};
    return std::string(name);
}

namespace {
// A whole decimal number of at most 18 digits, nothing else.
std::optional<int64_t> Decimal(std::string_view text) {
    // Eighteen digits always fit in int64_t, so nothing that passes can overflow; from_chars takes
    // no blanks or plus sign.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || n < 0) return std::nullopt;
    return n;
}
} // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    value = TrimBlanks(value);
    if (value.size() < 6) return std::nullopt;
    for (size_t i = 0; i < 5; ++i)
        if (LowerAscii(value[i]) != "bytes "[i]) return std::nullopt;
    value = TrimBlanks(value.substr(6));
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = value.substr(0, slash), total = value.substr(slash + 1);
    ContentRange r;
    if (total != "*") {
        const auto t = Decimal(total);
        if (!t) return std::nullopt;
        r.Total = *t;
    }
    if (range == "*") return r.Total >= 0 ? std::optional(r) : std::nullopt;
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = Decimal(range.substr(0, dash)), last = Decimal(range.substr(dash + 1));
    // "bytes 100-199/1000" gives 100, 199 and 1000; "bytes 0-1000/1000" gives nothing, as Last
    // must lie below a known Total.
    if (!first || !last || *last < *first || (r.Total >= 0 && *last >= r.Total))
        return std::nullopt;
    r.First = *first;
    r.Last = *last;
    return r;
}

ResponseFields ParseResponseFields(std::string_view head) {
    ResponseFields f;
    if (const auto v = HeaderValue(head, "content-length")) {
        int64_t n = 0;
        const auto r = std::from_chars(v->data(), v->data() + v->size(), n);
        // A value that is not a whole non-negative number, or too large for int64_t, leaves
        // ContentLength unset rather than zero.
        if (r.ec == std::errc() && r.ptr == v->data() + v->size() && n >= 0) f.ContentLength = n;
    }
    if (const auto v = HeaderValue(head, "transfer-encoding")) {
        std::string lower(*v);
        for (char& c : lower)
            c = LowerAscii(c);
        f.Chunked = lower.find("chunked") != std::string::npos;
    }
    if (const auto v = HeaderValue(head, "content-disposition"))
        f.Filename = DispositionFilename(*v);
    if (const auto v = HeaderValue(head, "last-modified")) f.LastModified = *v;
    f.Location = HeaderValue(head, "location");
    if (const auto v = HeaderValue(head, "etag")) f.ETag = *v;
    if (const auto v = HeaderValue(head, "content-range")) {
        // Set even when the value cannot be read, in which case Range stays empty.
        f.HasContentRange = true;
        f.Range = ParseContentRange(*v);
    }
    // The HTTP-date form is no Decimal and leaves RetryAfter unset.
    if (const auto v = HeaderValue(head, "retry-after")) f.RetryAfter = Decimal(*v);
    return f;
}

std::string HeadWithoutBlankLine(std::string_view head) {
    // Every trailing CR and LF goes, the last header's line end included.
    while (!head.empty() && (head.back() == '\r' || head.back() == '\n'))
        head.remove_suffix(1);
    return std::string(head);
}

} // namespace tumoli::download
