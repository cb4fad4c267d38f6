#pragma once
// Reading a response head: no socket here, only bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::download {

// Index just past the blank line that ends the head (the byte after the LF
// of CR LF CR LF, or of LF LF), nothing while the head is incomplete.
std::optional<size_t> FindBodyStart(std::string_view bytes);

// Gathers a response head from blocks as they arrive, up to and including
// its blank line, however the blocks are cut. A head that has not ended
// within kMaxHead bytes is taken as those bytes.
class ResponseHeadReader {
public:
    static constexpr size_t kMaxHead = 256 * 1024;
    // Takes bytes up to the end of the head and says how many it took: all
    // of them while the head goes on, none once it is complete.
    size_t Feed(std::string_view bytes);
    bool Complete() const { return complete_; }
    // The head with its blank line, leaving the reader ready for the next.
    std::string Take();

private:
    std::string head_;
    bool complete_ = false;
};

// The head as status texts show it: without its blank line.
std::string HeadWithoutBlankLine(std::string_view head);

struct StatusLine {
    std::string Code;   // the text between the first and second blank, or to the line end
    std::string Reason; // the text after the second blank
};
StatusLine ParseStatusLine(std::string_view head);

// The value of a header (name without colon, any letter case), trimmed;
// only a name at the start of a line counts.
std::optional<std::string> HeaderValue(std::string_view head, std::string_view name);

// A Content-Range value "bytes First-Last/Total"; Total is -1 for "*".
// An unsatisfied range ("bytes */Total") has First and Last -1.
struct ContentRange {
    int64_t First = -1;
    int64_t Last = -1;
    int64_t Total = -1;
    bool operator==(const ContentRange&) const = default;
};
// Nothing for any other text, or numbers that contradict each other.
std::optional<ContentRange> ParseContentRange(std::string_view value);

struct ResponseFields {
    std::optional<int64_t> ContentLength;
    bool Chunked = false; // transfer-encoding names chunked
    std::string Filename; // offered by content-disposition, empty when none
    std::string LastModified;
    std::optional<std::string> Location;
    std::string ETag;                  // as sent, quotes and a weak "W/" included
    std::optional<ContentRange> Range; // a Content-Range that could be read
    bool HasContentRange = false;      // one was sent, readable or not
    // Retry-After in seconds; only the number form is read.
    std::optional<int64_t> RetryAfter;
};
ResponseFields ParseResponseFields(std::string_view head);

// The name after "filename=": cut at ";", "," and " ", quotes kept. Any
// folder part is dropped, so the name can never lead out of the folder the
// file is saved in.
std::string DispositionFilename(std::string_view value);

} // namespace tumoli::download
