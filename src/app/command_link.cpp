/*
 * Parses the portal's kestdown: links into a CommandLink without acting on them. ParseCommandLink
 * first applies the Base64 form when the link has no ".". It then picks the command from the first
 * 14 characters and extracts its values with Between, PercentDecode and TextOfBytes. OneLine and
 * IsListablePath keep each kept value fit for a single record line.
 */
#include "app/command_link.h"

#include "platform/code_page.h"
#include "platform/text_case.h"

namespace tumoli::app {

namespace {

constexpr std::string_view kScheme = "kestdown:";
constexpr size_t kCommandLength = 14; // "kestdown:bdown"

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Any other character, "=" padding included, gives -1, and DecodeBase64 skips it.
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithScheme(std::string_view link) {
    return platform::SameText(link.substr(0, kScheme.size()), kScheme);
}

// The text between the first `open` key and the first `close` key of the
// lower-cased link, taken from the link as written; "" when a key is
// missing or `close` comes first. An empty `close` runs to the end.
std::string Between(std::string_view link, std::string_view lower, std::string_view open,
                    std::string_view close) {
    // Positions are found in the lower-cased copy and then used on the link as written, so both
    // must have the same length.
    const auto from = lower.find(open);
    if (from == std::string_view::npos) return {};
    const size_t start = from + open.size();
    if (close.empty()) return std::string(link.substr(start));
    const auto to = lower.find(close);
    // A close key found before the end of the open key yields "", even if a later copy of that key
    // would fit.
    if (to == std::string_view::npos || to < start) return {};
    return std::string(link.substr(start, to - start));
}

} // namespace

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = Base64Value(c);
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        // For "TQ==": T (19) gives 6 bits; Q (16) brings the total to 12, so one byte (1232 >> 4)
        // & 0xFF = 77, "M", is emitted with 4 bits left over, and those are dropped at the end.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "%4" at the end of the text or "%zz" is kept as written; "a%20b" becomes "a b".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {
// Decoded bytes as text: UTF-8, or GBK when they are not valid UTF-8.
std::string TextOfBytes(std::string bytes) {
    // Valid UTF-8 is returned unchanged; anything else is converted from GBK.
    if (platform::IsValidUtf8(bytes)) return bytes;
    return platform::GbkToUtf8(bytes);
}
} // namespace

std::string DecodeLinkText(std::string_view text) {
    return TextOfBytes(PercentDecode(text));
}

std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

bool HasBase64Form(std::string_view link) {
    // Any "." anywhere, in the scheme part or after it, makes the link count as the plain form.
    return StartsWithScheme(link) && link.find('.') == std::string_view::npos;
}

std::string ApplyBase64Form(std::string_view link) {
    if (!HasBase64Form(link)) return std::string(link);
    return std::string(kScheme) + DecodeBase64(link.substr(kScheme.size()));
}

bool IsListablePath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

CommandLink ParseCommandLink(std::string_view raw) {
    CommandLink c;
    // A browser percent-encodes the link it hands over, never the text inside
    // the Base64 form: that text is taken as it was written.
    const bool base64 = HasBase64Form(raw);
    // In the Base64 form the decoded bytes only pick a text encoding; they are not percent-decoded
    // a second time.
    const auto decode = [base64](std::string_view text) {
        return base64 ? TextOfBytes(std::string(text)) : DecodeLinkText(text);
    };
    c.Link = ApplyBase64Form(raw);
    const std::string_view link = c.Link;
    // A link shorter than 14 characters gives a command that matches none of the branches, so
    // Command stays None, while Link is still set.
    const std::string command = platform::LowerCaseAscii(link.substr(0, kCommandLength));
    const std::string_view argument =
        link.size() > kCommandLength ? link.substr(kCommandLength) : std::string_view{};
    if (command == "kestdown:bdown") {
        c.Command = LinkCommand::Down;
        const std::string lower = platform::LowerCaseAscii(link);
        // Only the name is decoded; the three addresses only have their control bytes blanked.
        c.DownloadUrl = OneLine(Between(link, lower, "&durl=", "&iurl="));
        c.InfoUrl = OneLine(Between(link, lower, "&iurl=", "&name="));
        c.Name = OneLine(decode(Between(link, lower, "&name=", "&iico=")));
        c.IconUrl = OneLine(Between(link, lower, "&iico=", ""));
    } else if (command == "kestdown:bfile") {
        c.Command = LinkCommand::File;
        // Browsers hand the link over with "<" encoded as "%3C": the list is
        // decoded before it is split.
        const std::string list = base64 ? std::string(argument) : PercentDecode(argument);
        size_t start = 0;
        // Each path must end with "<"; text after the last "<" is dropped. For "/a<b<", "/a" is
        // kept and the relative "b" is left out.
        for (auto end = list.find('<'); end != std::string::npos;
             start = end + 1, end = list.find('<', start)) {
            std::string path = TextOfBytes(list.substr(start, end - start));
            if (IsListablePath(path)) c.Files.push_back(std::move(path));
        }
    } else if (command == "kestdown:btext") {
        c.Command = LinkCommand::Text;
        // The note is not passed through OneLine, so its line breaks survive.
        c.Text = decode(argument);
    } else if (command == "kestdown:binfo") {
        c.Command = LinkCommand::Info;
        // The binfo address is trimmed and blanked but not percent-decoded.
        c.InfoPage = OneLine(platform::TrimBlanks(argument));
    }
    return c;
}

} // namespace tumoli::app
