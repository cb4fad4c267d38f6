/*
 * Turns the bytes of an FTP control connection into whole replies, and reads the parts of a reply
 * the dialogue uses. FtpReplyReader collects bytes through Feed. Next removes one complete reply:
 * a single line, or for a "NNN-" first line, everything up to the line that opens with the same
 * code and a blank. A reply still unfinished after 64 KiB is handed out as it stands. The free
 * functions take the reply codes, the passive and extended passive addresses and the length in a
 * 150 reply, and build the PORT and EPRT commands.
 */
#include "download/engine/ftp_reply.h"

#include "platform/text_case.h"

#include <cctype>
#include <utility>
#include <vector>

namespace tumoli::download {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "NNN" then the given separator at the start of the line.
bool StartsWithCode(std::string_view line, std::string_view code, char sep) {
    // "226 Done" matches code "226" with separator ' '; "226-Done" does not.
    return line.size() >= 4 && line.substr(0, 3) == code && line[3] == sep;
}

bool HasCodePrefix(std::string_view line) {
    // Only the first three characters are checked; whatever follows is left to the caller.
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

// Cap on a reply still waiting for its last line.
constexpr size_t kMaxReply = 64 * 1024;

} // namespace

std::optional<std::string> FtpReplyReader::Next() {
    // Blank lines between replies carry nothing.
    size_t start = 0;
    while (start < buffer_.size() && (buffer_[start] == '\r' || buffer_[start] == '\n' ||
                                      buffer_[start] == ' ' || buffer_[start] == '\t'))
        ++start;
    if (start > 0) {
        // Only whole lines of blanks are dropped: the erase stops at the last LF in the skipped
        // run, so "\r\n  220 hi" keeps "  220 hi", whose first line, starting with blanks, is then
        // taken as a line without a code. The index is reset because the buffer has moved.
        const auto lf = buffer_.rfind('\n', start - 1);
        if (lf != std::string::npos) buffer_.erase(0, lf + 1);
        start = 0;
    }
    const auto firstEnd = buffer_.find('\n');
    if (firstEnd == std::string::npos) {
        // Without a line end the reader waits up to the cap; past it the whole buffer is the reply
        // and the buffer is left empty.
        if (buffer_.size() <= kMaxReply) return std::nullopt;
        return std::exchange(buffer_, {});
    }
    const std::string_view first(buffer_.data(), firstEnd);
    size_t end = firstEnd + 1;
    // Only a first line of the form "NNN-" opens a multi-line reply; any other line is a reply of
    // its own.
    if (HasCodePrefix(first) && first.size() > 3 && first[3] == '-') {
        const std::string code(first.substr(0, 3));
        for (;;) {
            const auto lf = buffer_.find('\n', end);
            if (lf == std::string::npos) {
                // Past the cap the unfinished multi-line reply is cut at the buffer's end and
                // returned as it stands.
                if (buffer_.size() <= kMaxReply) return std::nullopt;
                end = buffer_.size();
                break;
            }
            std::string_view line(buffer_.data() + end, lf - end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            end = lf + 1;
            // Inner lines, even ones with other codes, belong to the reply; it ends at "NNN " or
            // at a bare "NNN", compared after its CR is cut.
            if (StartsWithCode(line, code, ' ') || line == code) break;
        }
    }
    std::string reply = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return reply;
}

int ReplyNumber(std::string_view reply) {
    int n = 0;
    size_t i = 0;
    // At most nine digits, so n stays below 10^9 and fits an int: "220-Welcome" gives 220,
    // "Welcome" gives 0.
    for (; i < reply.size() && i < 9 && IsDigit(reply[i]); ++i)
        n = n * 10 + (reply[i] - '0');
    return n;
}

int ReplyCode(std::string_view reply) {
    // Trailing line ends are cut first, so the last line is the final reply line and not the empty
    // text after its LF.
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.remove_suffix(1);
    const auto lf = reply.rfind('\n');
    const std::string_view last = lf == std::string_view::npos ? reply : reply.substr(lf + 1);
    // A final line "226-..." or one without three digits gives 0; exactly "226" with nothing after
    // gives 226.
    if (!HasCodePrefix(last) || (last.size() > 3 && last[3] != ' ')) return 0;
    return (last[0] - '0') * 100 + (last[1] - '0') * 10 + (last[2] - '0');
}

std::optional<PassiveAddress> ParsePassiveReply(std::string_view reply) {
    const auto open = reply.find('(');
    // The ")" is looked for from the "(" on; a missing "(" is caught on the next line.
    const auto close = reply.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    std::vector<int> numbers;
    std::string_view inner = reply.substr(open + 1, close - open - 1);
    while (true) {
        const auto comma = inner.find(',');
        const std::string_view part = platform::TrimBlanks(inner.substr(0, comma));
        if (part.empty() || part.size() > 3) return std::nullopt;
        int v = 0;
        for (char c : part) {
            if (!IsDigit(c)) return std::nullopt;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return std::nullopt;
        numbers.push_back(v);
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    // More than six numbers are taken: the address comes from the first four, the port from the
    // last two.
    if (numbers.size() < 6) return std::nullopt;
    PassiveAddress a;
    for (int k = 0; k < 4; ++k)
        a.Address += (k ? "." : "") + std::to_string(numbers[k]);
    // The largest result is 255 * 256 + 255 = 65535, so the cast loses nothing.
    a.Port = static_cast<uint16_t>(numbers[numbers.size() - 2] * 256 + numbers.back());
    return a;
}

std::optional<int64_t> ParseOpeningLength(std::string_view reply) {
    const auto open = reply.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    int64_t n = 0;
    size_t i = open + 1, digits = 0;
    // At most 18 digits, so n stays below 10^18 and fits int64; "(4096 bytes)" gives 4096, and
    // reading stops at the first non-digit.
    for (; i < reply.size() && IsDigit(reply[i]) && digits < 18; ++i, ++digits)
        n = n * 10 + (reply[i] - '0');
    if (digits == 0) return std::nullopt;
    return n;
}

std::string PortCommand(std::string_view dottedAddress, uint16_t port) {
    std::string cmd = "PORT ";
    for (char c : dottedAddress)
        cmd += c == '.' ? ',' : c;
    return cmd + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::optional<uint16_t> ParseExtendedPassiveReply(std::string_view reply) {
    const auto open = reply.find('(');
    const auto close = reply.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = reply.substr(open + 1, close - open - 1);
    // "<d><d><d>port<d>": three delimiters, the port, a fourth delimiter.
    if (inner.size() < 5) return std::nullopt;
    const char d = inner[0];
    // The delimiter must be printable ASCII and no digit, and must stand three times at the start
    // and once at the end: "(|||6446|)" gives '|'.
    if (d < 33 || d > 126 || IsDigit(d) || inner[1] != d || inner[2] != d || inner.back() != d)
        return std::nullopt;
    // The port digits lie between the third delimiter and the last, four characters fewer than the
    // inner text: "6446".
    const std::string_view digits = inner.substr(3, inner.size() - 4);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::string EprtCommand(std::string_view address, bool ipv6, uint16_t port) {
    return "EPRT |" + std::string(ipv6 ? "2" : "1") + "|" + std::string(address) + "|" +
           std::to_string(port) + "|";
}

} // namespace tumoli::download
