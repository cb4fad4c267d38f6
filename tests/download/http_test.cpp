/*
 * Exercises the HTTP pieces of the download engine without a network: building requests and
 * encoding paths, reading and parsing response heads, decoding chunked bodies, presenting dates,
 * and judging whether a resumed answer continues the file on disk. Most tests are tables of input
 * and expected result. The chunk decoder and head reader are stateful and get their input in
 * pieces, so their tables are fed whole and in each split EverySplit yields; a result must not
 * depend on where a read cuts the bytes. Small helpers wrap that feeding and stop at the first
 * final result.
 */
#include "download/engine/chunk_decoder.h"
#include "download/engine/http_date.h"
#include "download/engine/http_request.h"
#include "download/engine/http_response.h"
#include "download/engine/resume_check.h"
#include "support/every_split.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace tumoli::download;
using tumoli::test::EverySplit;

namespace {
// Base settings the other tests start from and change; with only these fields set, the request has
// just the seven lines checked in PlainRequestHasExactlyTheseLines.
HttpRequestSettings Plain() {
    HttpRequestSettings s;
    s.Server = "host";
    s.Path = "/a/b.mp3";
    // With UseCookie false no Cookie line is sent, even when a cookie string is passed.
    s.UseCookie = false;
    s.User_Agent = "UA";
    return s;
}
// Fixes the anonymous password and the date 2024-3-9 so every build gives the same bytes; the date
// only shows up in the default cookie. Only Bytes is returned, so tests that check Shown call
// BuildHttpRequest themselves.
std::string Build(const HttpRequestSettings& s, std::string_view cookie = "") {
    return BuildHttpRequest(s, cookie, "anon@x", 2024, 3, 9).Bytes;
}
} // namespace

// Exact comparison, so any header added, dropped or moved fails here.
TEST(HttpRequest, PlainRequestHasExactlyTheseLines) {
    EXPECT_EQ(Build(Plain()), "GET /a/b.mp3 HTTP/1.1\r\n"
                              "Host: host\r\n"
                              "Accept: */*\r\n"
                              "User-Agent: UA\r\n"
                              "Pragma: no-cache\r\n"
                              "Cache-Control: no-cache\r\n"
                              "Connection: Keep-Alive\r\n"
                              "\r\n");
}

// Turns on every optional header at once so the expected string pins their order:
// Proxy-Authorization right after the request line, Cookie after Host, the body headers before
// Referer, Authorization after User-Agent, and Range and If-Range just before the no-cache lines.
TEST(HttpRequest, EveryLineInItsOrder) {
    HttpRequestSettings s = Plain();
    s.UseProxy = true;
    s.UseProxyUser = true;
    s.ProxyUserName = "pu";
    s.ProxyPassword = "pp";
    s.UseHttpUser = true;
    s.HttpUserName = "u";
    s.HttpPassword = "p";
    // The port is not the default, so it goes into both the request target and the Host line.
    s.Port = 8080;
    s.UseCookie = true;
    // PostBody switches the method to POST; Content-Length 3 is the size of Body "a=1", which
    // follows the blank line.
    s.PostBody = true;
    s.PostType = "application/x-www-form-urlencoded";
    s.Body = "a=1";
    s.UseReferer = true;
    // An open-ended range, "bytes=1000-", asks for everything from byte 1000 on.
    s.RangeStart = 1000;
    s.IfRange = "\"v1\"";
    // Through a proxy the request line carries the absolute URL, with the HTTP user and password
    // and the port inside it.
    const HttpRequest r = BuildHttpRequest(s, "sid=42", "anon@x", 2024, 3, 9);
    EXPECT_EQ(r.Bytes, "POST http://u:p@host:8080/a/b.mp3 HTTP/1.1\r\n"
                       "Proxy-Authorization: Basic cHU6cHA=\r\n"
                       "Host: host:8080\r\n"
                       "Cookie: sid=42\r\n"
                       "Accept: */*\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 3\r\n"
                       "Referer: http://host/a/\r\n"
                       "User-Agent: UA\r\n"
                       "Authorization: Basic dTpw\r\n"
                       "Range: bytes=1000-\r\n"
                       "If-Range: \"v1\"\r\n"
                       "Pragma: no-cache\r\n"
                       "Cache-Control: no-cache\r\n"
                       "Connection: Keep-Alive\r\n"
                       "\r\n"
                       "a=1");
    // What the status event shows keeps the secrets out.
    EXPECT_EQ(r.Shown.find("cHU6cHA="), std::string::npos);
    // Bytes carries both Basic tokens, but Shown must carry neither.
    EXPECT_EQ(r.Shown.find("dTpw"), std::string::npos);
    // Each secret is replaced by eight asterisks, and the header line itself stays.
    EXPECT_NE(r.Shown.find("Proxy-Authorization: Basic ********\r\n"), std::string::npos);
    EXPECT_NE(r.Shown.find("Authorization: Basic ********\r\n"), std::string::npos);
    // The body is kept in Shown after the blank line.
    EXPECT_NE(r.Shown.find("\r\n\r\na=1"), std::string::npos);
}

TEST(HttpRequest, HostRefererCookieAndProxyForms) {
    HttpRequestSettings s = Plain();
    // An explicit Host is sent as given; the 8080 port is not appended to it.
    s.Host = "cdn.example";
    s.Port = 8080;
    EXPECT_NE(Build(s).find("\r\nHost: cdn.example\r\n"), std::string::npos);

    s = Plain();
    // Cookie on but an empty cookie string passed: a default cookie is built from the year, month
    // and day given to BuildHttpRequest, percent-escaped and with month and day unpadded.
    s.UseCookie = true;
    EXPECT_NE(Build(s).find("\r\nCookie: iscookies=0; hnol%5Fdate=2024%2D3%2D9\r\n"),
              std::string::npos);

    s = Plain();
    s.UseReferer = true;
    // A given Referer is sent as it stands, blanks at both ends included.
    s.Referer = " http://portal/page ";
    EXPECT_NE(Build(s).find("\r\nReferer:  http://portal/page \r\n"), std::string::npos);

    // An FTP address through the proxy: credentials only when not anonymous.
    s = Plain();
    s.UseProxy = true;
    s.SchemePrefix = "ftp://";
    s.Port = 21;
    s.FtpUserName = "anonymous";
    s.FtpPassword = "anon@x";
    // Only the first 40 bytes are compared: the request line and the start of the Host line. With
    // the anonymous user and port 21, neither credentials nor port appear in the URL.
    EXPECT_EQ(Build(s).substr(0, 40), "GET ftp://host/a/b.mp3 HTTP/1.1\r\nHost: h");
    s.FtpUserName = "bob";
    s.FtpPassword = "pw";
    // A named user and port 2121 both go into the URL.
    s.Port = 2121;
    EXPECT_EQ(Build(s).substr(0, 40), "GET ftp://bob:pw@host:2121/a/b.mp3 HTTP/");
}

TEST(HttpRequest, EncodePathAndBase64) {
    // Only what a request target allows raw goes raw, before and after
    // the "?": servers answer 400 to the rest (Tomcat to a raw "|" in a
    // query, nginx to a blank).
    const std::pair<std::string, std::string> paths[] = {
        {"/a b/\xC3\xBC.zip?x=\xC3\xA9 y", "/a%20b/%C3%BC.zip?x=%C3%A9%20y"},
        {std::string("/t\tx\x7F\x01\0", 7), "/t%09x%7F%01%00"},
        {"/~user/x", "/%7Euser/x"}, // a tilde before the query is sent escaped, as always
        {"/q?~", "/q?~"},
        {"/a\"<>\\^`{|}.mp3?k={a|b}&c=\"<>\\^`",
         "/a%22%3C%3E%5C%5E%60%7B%7C%7D.mp3?k=%7Ba%7Cb%7D&c=%22%3C%3E%5C%5E%60"},
        {"/[x]?[y]", "/%5Bx%5D?%5By%5D"},
        // Kept: unreserved, sub-delims, ":", "@", "/", "?" and escapes.
        {"/A-z_0.9/!$&'()*+,;=:@/p?q=1/2?3:@!$&'()*+,;=-._~",
         "/A-z_0.9/!$&'()*+,;=:@/p?q=1/2?3:@!$&'()*+,;=-._~"},
        {"/%E4%B8%AD/a%2fb?x=%7C", "/%E4%B8%AD/a%2fb?x=%7C"},
        // A "%" that starts no escape is a percent sign.
        {"/100%/a%zz%4?p=5%", "/100%25/a%25zz%254?p=5%25"},
    };
    // Each pair is raw input and the exact target sent; the raw value labels a failure.
    for (const auto& [raw, sent] : paths)
        EXPECT_EQ(EncodePath(raw), sent) << raw;
    // Padding follows the input length modulo three: one byte gives "==", two give "=", three give
    // none, and empty input gives empty output.
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode("user:pass"), "dXNlcjpwYXNz");
}

TEST(HttpResponse, HeadAndFields) {
    const std::string head = "HTTP/1.1 206 Partial Content\r\n"
                             "Content-Length: 500\r\n"
                             "CONTENT-DISPOSITION: attachment; filename=abc.zip\r\n"
                             "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT\r\n"
                             "X-Note: content-length: 9\r\n"
                             "\r\n";
    // The result is the offset just past the blank line, which is head.size(), where "BODY"
    // begins.
    EXPECT_EQ(FindBodyStart(head + "BODY"), head.size());
    // Without a blank line there is no body start yet.
    EXPECT_FALSE(FindBodyStart("HTTP/1.1 200 OK\r\nA: b\r\n"));
    // Bare LF line ends count too: 16 bytes of status line, 5 of "A: b\n" and the lone "\n" put
    // the body at 22.
    EXPECT_EQ(FindBodyStart("HTTP/1.0 200 OK\nA: b\n\nx"), 22u);
    const auto status = ParseStatusLine(head);
    EXPECT_EQ(status.Code, "206");
    EXPECT_EQ(status.Reason, "Partial Content");
    EXPECT_EQ(ParseStatusLine("HTTP/1.1 200\r\n").Code, "200"); // no reason phrase
    // Input without a status line gives an empty code.
    EXPECT_EQ(ParseStatusLine("garbage").Code, "");
    // Field names match in any case (CONTENT-DISPOSITION), but only at the start of a line, so the
    // "content-length: 9" inside X-Note leaves 500 in place.
    const auto f = ParseResponseFields(head);
    EXPECT_EQ(f.ContentLength, 500);
    EXPECT_EQ(f.Filename, "abc.zip");
    EXPECT_EQ(f.LastModified, "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_FALSE(f.Chunked);
    // No Location header leaves Location empty as an optional, not an empty string.
    EXPECT_FALSE(f.Location);
    const auto r = ParseResponseFields("HTTP/1.1 302 Found\r\nLocation:  http://b/x  \r\n"
                                       "Transfer-Encoding: chunked\r\n\r\n");
    // The Location value is trimmed of surrounding blanks.
    EXPECT_EQ(r.Location, "http://b/x");
    EXPECT_TRUE(r.Chunked);
}

TEST(HttpResponse, OfferedFileNames) {
    struct Case {
        const char* value;
        const char* name;
    };
    // The name ends at ";", "," or a blank, and only its last path part is kept, after "/" or
    // "\\". A bare ".." or a value without filename= gives "".
    const Case cases[] = {
        {"attachment; filename=abc.zip", "abc.zip"},
        {"attachment; FileName=a.mp3; size=3", "a.mp3"},
        {"attachment; filename=\"q.jar\"", "\"q.jar\""}, // quotes kept
        {"attachment; filename=a b.zip", "a"},
        {"attachment; filename=x.zip,y", "x.zip"},
        {"attachment; filename=../../etc/passwd", "passwd"}, // never a way out of the folder
        {"attachment; filename=..\\..\\boot.ini", "boot.ini"},
        {"attachment; filename=..", ""},
        {"inline", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DispositionFilename(c.value), c.name) << c.value;
}

namespace {
// Collects all data written plus the status of the last Feed.
struct Decoded {
    std::string data;
    ChunkDecoder::Result last;
};
// Feeds the body in slices of piece bytes (substr clips the last one) and stops at Done, so bytes
// after the body are never fed.
Decoded DecodeInPieces(ChunkDecoder& d, const std::string& body, size_t piece) {
    Decoded out;
    for (size_t i = 0; i < body.size(); i += piece) {
        out.last = d.Feed(std::string_view(body).substr(i, piece), [&](std::string_view p) {
                        out.data += p;
                        return true;
                    }).status;
        if (out.last == ChunkDecoder::Result::Done) break;
    }
    return out;
}
} // namespace

// Two chunks, 5 bytes and 0x1A = 26 bytes with an extension, then the last chunk and a trailer.
// Each piece size from 1 to the whole body is tried on a new decoder.
TEST(ChunkDecoder, WholeAndSplitAnywhere) {
    const std::string body =
        "5\r\nhello\r\n1A;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: x\r\n\r\n";
    for (size_t piece = 1; piece <= body.size(); ++piece) {
        ChunkDecoder d;
        const auto r = DecodeInPieces(d, body, piece);
        EXPECT_EQ(r.data, "helloabcdefghijklmnopqrstuvwxyz") << "piece " << piece;
        EXPECT_EQ(r.last, ChunkDecoder::Result::Done) << "piece " << piece;
        // Sum counts decoded data bytes: 5 + 26 = 31.
        EXPECT_EQ(d.Sum(), 31);
        EXPECT_TRUE(d.Done());
    }
}

TEST(ChunkDecoder, SizesThatAreNoNumber) {
    ChunkDecoder d;
    std::string got;
    auto write = [&](std::string_view p) {
        got += p;
        return true;
    };
    // "zz" is no hex number, so NoNumber comes back and nothing is written.
    EXPECT_EQ(d.Feed("zz\r\nrest", write).status, ChunkDecoder::Result::NoNumber);
    EXPECT_EQ(got, "");
    // The next block starts with a size line again.
    EXPECT_EQ(d.Feed("3\r\nabc\r\n", write).status, ChunkDecoder::Result::NeedMore);
    // Leading zeros still read as size zero, the last chunk, and the empty line after it gives
    // Done.
    EXPECT_EQ(d.Feed("00000000\r\n\r\n", write).status, ChunkDecoder::Result::Done);
    EXPECT_EQ(got, "abc");
    ChunkDecoder huge;
    // Eighteen hex digits are more than 64 bits can hold, so the size is refused instead of taken.
    EXPECT_EQ(huge.Feed("FFFFFFFFFFFFFFFFFF\r\n", write).status, ChunkDecoder::Result::NoNumber);
}

TEST(ChunkDecoder, AFailedWriteStopsDecoding) {
    ChunkDecoder d;
    // The whole body, last chunk included, is in this one Feed, yet a write that returns false
    // leaves the status at NeedMore.
    EXPECT_EQ(d.Feed("3\r\nabc\r\n0\r\n\r\n", [](std::string_view) { return false; }).status,
              ChunkDecoder::Result::NeedMore);
    // The refused write also keeps the decoder from counting as done.
    EXPECT_FALSE(d.Done());
}

TEST(HttpDate, Presentation) {
    const std::time_t now = 0;
    // Month and day are printed without padding, as the next line shows with "2021-2-1", while the
    // time keeps its two digits.
    EXPECT_EQ(HttpDateToText("Wed, 21 Oct 2015 07:28:00 GMT", now), "2015-10-21 07:28:00");
    // A lowercase "gmt" is accepted.
    EXPECT_EQ(HttpDateToText("Mon, 01 Feb 2021 00:00:09 gmt", now), "2021-2-1 00:00:09");
    // The "FTP " form carries the digits year, month, day, hour, minute and second in a row.
    EXPECT_EQ(HttpDateToText("FTP 20151021072800", now), "2015-10-21 07:28:00");
    // An unknown month name is read as month 1.
    EXPECT_EQ(HttpDateToText("Wed, 21 Xyz 2015 07:28:00 GMT", now), "2015-1-21 07:28:00");
    // Too short, unknown or broken: the current time.
    char buf[32];
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    for (const char* v :
         {"", "abc", "   x  ", "yesterday at noon", "FTP 2015", "Wed GMT", "FTP abcdefghijklmnop"})
        EXPECT_EQ(HttpDateToText(v, now), buf) << v;
}

namespace {
using R = ChunkDecoder::Result;

// Defaulted equality lets one assertion compare data, status and consumed together.
struct ChunkOutcome {
    std::string data;
    R status = R::NeedMore;
    size_t consumed = 0;
    bool operator==(const ChunkOutcome&) const = default;
};

// Feeds the pieces in turn as a session does, up to the first result other
// than NeedMore.
ChunkOutcome DecodePieces(const std::vector<std::string_view>& pieces) {
    ChunkDecoder d;
    ChunkOutcome o;
    for (const auto piece : pieces) {
        const auto fed = d.Feed(piece, [&](std::string_view p) {
            o.data += p;
            return true;
        });
        // A Feed may report fewer bytes consumed than it was given, never more.
        EXPECT_LE(fed.consumed, piece.size());
        // The consumed counts are summed over pieces, so the total must match however the input
        // was cut.
        o.consumed += fed.consumed;
        o.status = fed.status;
        if (fed.status != R::NeedMore) break;
    }
    return o;
}

} // namespace

TEST(ChunkDecoder, InvalidBodiesWholeAndSplitAnywhere) {
    struct Case {
        std::string bytes;
        ChunkOutcome expected;
    };
    // A size line of 5000 digits with no line end; the decoder gives up after kMaxSizeLine + 1
    // bytes instead of waiting for the rest.
    const std::string runaway = std::string(5000, '1') + "\r\nrest";
    // Consumed counts the bytes up to where the decoder stopped. For example "zz\r\nhello" stops
    // after its 4-byte size line. In the last case, "3;name=\"a;b\"\r\n" (14) + "abc\r\n" (5) +
    // "0;x\r\n" (5) = 24, so the trailer is left unconsumed.
    const Case cases[] = {
        {"zz\r\nhello", {"", R::NoNumber, 4}},
        {"\r\n5\r\nhello", {"", R::NoNumber, 2}}, // an empty size line
        {"\n\n\n", {"", R::NoNumber, 1}},
        {"-5\r\nhello\r\n", {"", R::NoNumber, 4}},
        {std::string("5\r\nhello\r\n\0\r\n", 13), {"hello", R::NoNumber, 13}},
        // Chunk data not followed by its line end: the next bytes are taken
        // as the size line.
        {"5\r\nhelloXX\r\n0\r\n\r\n", {"hello", R::NoNumber, 12}},
        {"10000000000000000\r\nx", {"", R::NoNumber, 19}}, // past any size a body has
        {runaway, {"", R::NoNumber, ChunkDecoder::kMaxSizeLine + 1}},
        // Cut short: what arrived is written, the rest is still due.
        {"5\r\nhel", {"hel", R::NeedMore, 6}},
        {"5\r\nhello\r\n1", {"hello", R::NeedMore, 11}},
        // Hexadecimal as far as it forms a number: "0x10" is the last chunk.
        {"0x10\r\nabc", {"", R::Done, 6}},
        {"3;name=\"a;b\"\r\nabc\r\n0;x\r\ntrailer: 1\r\n\r\n", {"abc", R::Done, 24}},
    };
    for (const auto& c : cases) {
        for (const auto& pieces : EverySplit(c.bytes)) {
            const ChunkOutcome got = DecodePieces(pieces);
            // ASSERT ends the test at the first mismatch instead of repeating it for every split.
            ASSERT_EQ(got, c.expected)
                << testing::PrintToString(c.bytes.substr(0, 40)) << " in " << pieces.size()
                << " pieces, first " << pieces[0].size() << ": got " << got.data << " / "
                << static_cast<int>(got.status) << " / " << got.consumed;
        }
    }
}

TEST(ChunkDecoder, ConsumedStopsAtTheLastChunkAndBeforeARefusedPiece) {
    ChunkDecoder d;
    const auto all = [](std::string_view) { return true; };
    // Bytes after the body ("NEXT") share the same buffer here.
    const auto fed = d.Feed("2\r\nab\r\n0\r\nTrailer: x\r\n\r\nNEXT", all);
    EXPECT_EQ(fed.status, R::Done);
    // 10 = "2\r\n" (3) + "ab\r\n" (4) + "0\r\n" (3).
    EXPECT_EQ(fed.consumed, 10u); // "2\r\nab\r\n0\r\n": trailers are the caller's
    // After Done the decoder takes no more bytes.
    EXPECT_EQ(d.Feed("more", all).consumed, 0u);

    ChunkDecoder refusing;
    const auto stopped = refusing.Feed("3\r\nabc\r\n", [](std::string_view) { return false; });
    EXPECT_EQ(stopped.status, R::NeedMore);
    EXPECT_EQ(stopped.consumed, 3u); // the size line, not the data that was refused
}

namespace {
// Bundles the head reader's outcome so cases compare in one place.
struct HeadOutcome {
    bool complete = false;
    std::string head;
    size_t consumed = 0;
    bool operator==(const HeadOutcome&) const = default;
};

// Feeds pieces in order until the reader reports a complete head, then takes it; consumed is
// summed across pieces.
HeadOutcome ReadHead(const std::vector<std::string_view>& pieces) {
    ResponseHeadReader r;
    HeadOutcome o;
    for (const auto piece : pieces) {
        const size_t used = r.Feed(piece);
        EXPECT_LE(used, piece.size());
        o.consumed += used;
        // Stops at completion so bytes after the head in later pieces are never fed.
        if (r.Complete()) break;
    }
    o.complete = r.Complete();
    if (o.complete) o.head = r.Take();
    return o;
}
} // namespace

// The reader accepts any bytes as a head; the parsers then decide what the head means. A head that
// never completes must still have all its input counted as consumed.
TEST(HttpResponse, InvalidHeadsWholeAndSplitAnywhere) {
    struct Case {
        std::string bytes;
        size_t headLength; // 0: the head never completes
        std::string code;
        std::optional<int64_t> contentLength;
        std::optional<std::string> location;
        std::string filename;
    };
    // 300000 bytes with no blank line, past kMaxHead, so the reader must end the head at the
    // limit.
    const std::string bigHead = "HTTP/1.1 200 OK\r\nX: " + std::string(300000, 'a');
    // headLength counts through the blank line; "garbage\r\n\r\nbody" gives 7 + 2 + 2 = 11.
    // Malformed Content-Length values (negative, trailing letters, overflowing, empty, blank
    // before the colon, a NUL at line start) all leave it unset, while an empty Location gives ""
    // and not nothing.
    const Case cases[] = {
        {"garbage\r\n\r\nbody", 11, "", {}, {}, ""},
        {"\r\n\r\n", 4, "", {}, {}, ""},
        {"\n\nx", 2, "", {}, {}, ""},
        {"HTTP/1.1 200\r\n\r\n", 16, "200", {}, {}, ""},    // no reason phrase
        {"HTTP/1.1  200 OK\r\n\r\n", 20, "", {}, {}, ""},   // two blanks: no code
        {"HTTP/1.1 abc OK\r\n\r\n", 19, "abc", {}, {}, ""}, // a code that is no number
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 39, "200", {}, {}, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", 42, "200", {}, {}, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 57, "200", {}, {}, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", 36, "200", {}, {}, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n", 39, "200", {}, {}, ""},
        {std::string("HTTP/1.1 200 OK\r\n\0Content-Length: 5\r\n\r\n", 39), 39, "200", {}, {}, ""},
        {"HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", 35, "200", 3, {}, ""},
        {"HTTP/1.1 302 Found\r\nLocation:\r\n\r\n", 33, "302", {}, "", ""},
        {"HTTP/1.1 200 OK\r\nContent-Disposition: a; filename=..\\..\\x.exe\r\n\r\n",
         65,
         "200",
         {},
         {},
         "x.exe"},
        {"HTTP/1.1 200 OK\r\r\r\r", 0, "200", {}, {}, ""}, // bare CRs end nothing
        {"", 0, "", {}, {}, ""},
        // A head that does not end is taken at the limit, wherever cut.
        {bigHead, ResponseHeadReader::kMaxHead, "200", {}, {}, ""},
    };
    for (const auto& c : cases) {
        const std::string label = testing::PrintToString(c.bytes.substr(0, 50));
        const bool big = c.bytes.size() > 1000;
        auto ways = EverySplit(c.bytes);
        // The three cuts of the big head are whole, at byte 1000, and just past kMaxHead.
        if (big) // every cut of a 300 KB head is slow and proves no more than these
            ways = {
                {c.bytes},
                {std::string_view(c.bytes).substr(0, 1000), std::string_view(c.bytes).substr(1000)},
                {std::string_view(c.bytes).substr(0, ResponseHeadReader::kMaxHead + 1),
                 std::string_view(c.bytes).substr(ResponseHeadReader::kMaxHead + 1)}};
        for (const auto& pieces : ways) {
            const HeadOutcome got = ReadHead(pieces);
            ASSERT_EQ(got.complete, c.headLength > 0) << label;
            ASSERT_EQ(got.consumed, c.headLength > 0 ? c.headLength : c.bytes.size()) << label;
            ASSERT_EQ(got.head, c.bytes.substr(0, c.headLength)) << label;
        }
        // Parses what the reader keeps: the head, or the whole input when it never completes.
        const std::string head =
            c.bytes.substr(0, c.headLength > 0 ? c.headLength : c.bytes.size());
        EXPECT_EQ(ParseStatusLine(head).Code, c.code) << label;
        const ResponseFields f = ParseResponseFields(head);
        EXPECT_EQ(f.ContentLength, c.contentLength) << label;
        EXPECT_EQ(f.Location, c.location) << label;
        EXPECT_EQ(f.Filename, c.filename) << label;
    }
}

// If-Range without a range is dropped; Plain sets no RangeStart.
TEST(HttpRequest, IfRangeGoesOnlyWithARange) {
    HttpRequestSettings s = Plain();
    s.IfRange = "\"v1\"";
    EXPECT_EQ(Build(s).find("If-Range"), std::string::npos);
    s.RangeStart = 10;
    // With a range, If-Range follows the Range line directly.
    EXPECT_NE(Build(s).find("\r\nRange: bytes=10-\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
}

TEST(HttpResponse, ContentRangeValues) {
    struct Case {
        const char* text;
        std::optional<ContentRange> range;
    };
    const Case cases[] = {
        {"bytes 100-199/200", ContentRange{100, 199, 200}},
        {"BYTES 0-0/1", ContentRange{0, 0, 1}},
        {"bytes 5-9/*", ContentRange{5, 9, -1}},
        {"bytes */300", ContentRange{-1, -1, 300}},
        {" bytes  7-8/9 ", ContentRange{7, 8, 9}},
        {"bytes 10-5/20", std::nullopt},  // ends before it starts
        {"bytes 10-20/20", std::nullopt}, // past the end
        {"bytes */*", std::nullopt},
        {"bytes -5/20", std::nullopt},
        {"bytes 1-2", std::nullopt},
        {"items 1-2/3", std::nullopt},
        {"bytes 1-2/3x", std::nullopt},
        {"bytes 99999999999999999999-1/2", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseContentRange(c.text), c.range) << c.text;
}

// What a 206 or 416 to a request for the bytes from `offset` on makes of
// the file on disk.
TEST(HttpResponse, AResumedAnswerMustContinueTheFile) {
    // offset is where the request asked to start; known is the file length already known, -1 when
    // none; length is the file length the verdict settles on.
    struct Case {
        const char* head;
        int64_t offset, known;
        ResumeVerdict verdict;
        int64_t length;
    };
    using V = ResumeVerdict;
    // Continue needs a 206 whose range starts at offset and ends at total - 1, with the total
    // matching known when known and any Content-Length equal to the range size. A 416 means Whole
    // only when offset equals the total from Content-Range or from known and neither disagrees.
    const Case cases[] = {
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-299/300\r\nContent-Length: 200\r\n\r\n", 100,
         300, V::Continue, 300},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-299/300\r\n\r\n", 100, -1, V::Continue, 300},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 0-299/300\r\n\r\n", 0, -1, V::Continue, 300},
        // Another offset, another total, not to the end, no range, lengths
        // that disagree, a total unknown.
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 0-299/300\r\n\r\n", 100, 300, V::StartAgain, -1},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-399/400\r\n\r\n", 100, 300, V::StartAgain, -1},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-199/300\r\n\r\n", 100, 300, V::StartAgain, -1},
        {"HTTP/1.1 206 P\r\nContent-Length: 200\r\n\r\n", 100, 300, V::StartAgain, -1},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-299/300\r\nContent-Length: 150\r\n\r\n", 100,
         300, V::StartAgain, -1},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-299/*\r\n\r\n", 100, -1, V::StartAgain, -1},
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-299/300\r\n\r\n", 0, -1, V::StartAgain, -1},
        // At the end already.
        {"HTTP/1.1 416 R\r\nContent-Range: bytes */300\r\n\r\n", 300, 300, V::Whole, 300},
        {"HTTP/1.1 416 R\r\nContent-Range: bytes */300\r\n\r\n", 300, -1, V::Whole, 300},
        {"HTTP/1.1 416 R\r\n\r\n", 300, 300, V::Whole, 300},
        {"HTTP/1.1 416 R\r\n\r\n", 300, -1, V::StartAgain, -1},
        {"HTTP/1.1 416 R\r\nContent-Range: bytes */250\r\n\r\n", 300, -1, V::StartAgain, -1},
        {"HTTP/1.1 416 R\r\nContent-Range: bytes */300\r\n\r\n", 200, 300, V::StartAgain, -1},
        // The end the server names, or the length known, is another.
        {"HTTP/1.1 416 R\r\nContent-Range: bytes */250\r\n\r\n", 300, 300, V::StartAgain, -1},
        {"HTTP/1.1 416 R\r\nContent-Range: bytes */300\r\n\r\n", 300, 250, V::StartAgain, -1},
        {"HTTP/1.1 416 R\r\n\r\n", 300, 250, V::StartAgain, -1},
        // A chunked part is judged by its range; its body by PartStillFits.
        {"HTTP/1.1 206 P\r\nContent-Range: bytes 100-299/300\r\nTransfer-Encoding: "
         "chunked\r\n\r\n",
         100, 300, V::Continue, 300},
        // Not judged here.
        {"HTTP/1.1 416 R\r\n\r\n", 0, -1, V::NotJudged, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n", 100, 300, V::NotJudged, -1},
        {"HTTP/1.1 503 Busy\r\n\r\n", 100, 300, V::NotJudged, -1},
    };
    for (const Case& c : cases) {
        const ResumeDecision d = JudgeResumedAnswer(ParseStatusLine(c.head).Code,
                                                    ParseResponseFields(c.head), c.offset, c.known);
        EXPECT_EQ(d.Verdict, c.verdict) << c.head << c.offset;
        // Length is checked only when the verdict matches, so a wrong verdict reports one failure,
        // not two.
        if (d.Verdict == c.verdict) {
            EXPECT_EQ(d.Length, c.length) << c.head;
        }
    }
}

// A part's body, `position` bytes into a file of 300: it may not pass the
// end, and a chunked body that ended must end there.
TEST(HttpResponse, APartsBodyMustEndAtTheFilesEnd) {
    struct Case {
        int64_t position;
        bool chunkedEnded;
        bool fits;
    };
    // Before the body ends, any position up to 300 fits. A chunked body that ended fits only at
    // exactly 300.
    const Case cases[] = {{150, false, true}, {300, false, true}, {301, false, false},
                          {300, true, true},  {150, true, false}, {400, true, false}};
    for (const Case& c : cases)
        EXPECT_EQ(PartStillFits(c.position, 300, c.chunkedEnded), c.fits)
            << c.position << " " << c.chunkedEnded;
}

TEST(HttpResponse, ValidatorsAndRetryAfter) {
    // Wraps header lines into a complete head with a status line and the closing blank line.
    const auto fields = [](const std::string& lines) {
        return ParseResponseFields("HTTP/1.1 200 OK\r\n" + lines + "\r\n");
    };
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    // A strong ETag wins over Last-Modified.
    EXPECT_EQ(ResumeValidator(fields("ETag: \"a1\"\r\nLast-Modified: " + date + "\r\n")), "\"a1\"");
    // A weak tag can never match a range: the date is taken instead.
    EXPECT_EQ(ResumeValidator(fields("ETag: W/\"a1\"\r\nLast-Modified: " + date + "\r\n")), date);
    EXPECT_EQ(ResumeValidator(fields("ETag: W/\"a1\"\r\n")), "");
    EXPECT_EQ(ResumeValidator(fields("")), "");
    // A tag containing a CR gives no validator at all.
    EXPECT_EQ(ResumeValidator(fields("ETag: \"a\rb\"\r\n")), "");
    // Retry-After is read only in its seconds form; a date leaves it unset.
    EXPECT_EQ(fields("Retry-After: 2\r\n").RetryAfter, 2);
    EXPECT_EQ(fields("Retry-After: " + date + "\r\n").RetryAfter, std::nullopt);
    EXPECT_EQ(fields("").RetryAfter, std::nullopt);
}
