/*
 * Keeps an INI text as a vector of lines, each with its own line end, and edits that vector in
 * place. Parse splits the bytes into lines and Serialize joins them back unchanged. Read, Write
 * and DeleteKey encode the UTF-8 names into the document's encoding, find the header with
 * FindSection, bound the section with SectionEnd and find the key with FindKey, all comparing
 * through SameName. Values are encoded on Write and decoded back to UTF-8 on Read.
 */
#include "platform/ini_document.h"

#include "platform/code_page.h"
#include "platform/text_case.h"

namespace tumoli::platform {
namespace {

constexpr size_t npos = std::string::npos;

// Section name of a header line, or nothing when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    const auto close = line.find(']');
    // A missing "]" still makes a header, so "[Main" names "Main"; any text after "]" is ignored.
    return TrimBlanks(close == npos ? line : line.substr(0, close));
}

bool IsComment(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.front() == ';';
}

// A line break inside a value would end the line early and let the rest be
// read back as another key, so such characters are stored as blanks.
std::string OneLine(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

} // namespace

void IniDocument::Parse(std::string_view bytes) {
    lines_.clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Each of "\r\n", "\n" and "\r" ends a line, and the exact end is kept for Serialize; e.g.
        // "a\r\nb" gives line "a" ending "\r\n" and line "b" ending "".
        const auto brk = bytes.find_first_of("\r\n", pos);
        Line line;
        if (brk == npos) {
            line.text = std::string(bytes.substr(pos));
            pos = bytes.size();
        } else {
            line.text = std::string(bytes.substr(pos, brk - pos));
            const size_t len =
                (bytes[brk] == '\r' && brk + 1 < bytes.size() && bytes[brk + 1] == '\n') ? 2 : 1;
            line.end = std::string(bytes.substr(brk, len));
            pos = brk + len;
        }
        lines_.push_back(std::move(line));
    }
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const auto& l : lines_) {
        out += l.text;
        out += l.end;
    }
    return out;
}

std::string IniDocument::Encode(std::string_view utf8) const {
    return encoding_ == TextEncoding::Gbk ? Utf8ToGbk(utf8) : std::string(utf8);
}

std::string IniDocument::Decode(std::string_view raw) const {
    return encoding_ == TextEncoding::Gbk ? GbkToUtf8(raw) : std::string(raw);
}

bool IniDocument::SameName(std::string_view raw, std::string_view name) const {
    // Equal byte lengths are required first, so the loop can read name at the same positions.
    if (raw.size() != name.size()) return false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // Bytes from 0x81 up count as lead bytes only in GBK. A lead byte in the last position has
        // no trail and falls through to the ASCII comparison.
        if (encoding_ == TextEncoding::Gbk && c >= 0x81 && i + 1 < raw.size()) {
            // A GBK lead byte: its trail byte may look like an ASCII letter
            // but must match exactly.
            if (raw[i] != name[i] || raw[i + 1] != name[i + 1]) return false;
            ++i;
            continue;
        }
        if (LowerAscii(raw[i]) != LowerAscii(name[i])) return false;
    }
    return true;
}

size_t IniDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = HeaderName(lines_[i].text);
        if (name && SameName(*name, section)) return i;
    }
    return npos;
}

size_t IniDocument::SectionEnd(size_t header) const {
    size_t i = header + 1;
    // A section runs to the next header line or to the end of the text; its comments and blank
    // lines belong to it.
    while (i < lines_.size() && !HeaderName(lines_[i].text))
        ++i;
    return i;
}

size_t IniDocument::FindKey(size_t header, std::string_view key) const {
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const std::string_view text = lines_[i].text;
        if (IsComment(text)) continue;
        const auto eq = text.find('=');
        // Lines without "=" are skipped. The key is the text before the first "=", with blanks
        // trimmed.
        if (eq != npos && SameName(TrimBlanks(text.substr(0, eq)), key)) return i;
    }
    return npos;
}

std::optional<std::string> IniDocument::Read(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(Encode(section));
    if (header == npos) return std::nullopt;
    const size_t at = FindKey(header, Encode(key));
    if (at == npos) return std::nullopt;
    const std::string_view text = lines_[at].text;
    // The value starts after the first "=", so it may itself contain "="; e.g. "k = a=b " reads as
    // "a=b".
    return Decode(TrimBlanks(text.substr(text.find('=') + 1)));
}

void IniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sec = Encode(OneLine(TrimBlanks(section)));
    const std::string k = Encode(OneLine(TrimBlanks(key)));
    // A new or replaced line is written as "k=value" with no blanks around "=". Section and key
    // lose their surrounding blanks before encoding.
    Line line{k + "=" + Encode(OneLine(value)), "\r\n"};
    const size_t header = FindSection(sec);
    if (header == npos) {
        // A last line without a line end gets "\r\n" first, or the new header would be glued onto
        // it.
        if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = "\r\n";
        lines_.push_back({"[" + sec + "]", "\r\n"});
        lines_.push_back(std::move(line));
        return;
    }
    const size_t at = FindKey(header, k);
    if (at != npos) {
        // A replaced line keeps its original line end; only a last line that had none gets "\r\n".
        line.end = lines_[at].end.empty() ? "\r\n" : lines_[at].end;
        lines_[at] = std::move(line);
        return;
    }
    // After the section's last non-blank line, so blank lines that separate
    // it from the next section stay where they are.
    size_t insertAt = SectionEnd(header);
    // E.g. with the header at 0, "a=1" at 1, a blank line at 2 and "[Next]" at 3: SectionEnd gives
    // 3, the blank line moves insertAt to 2, and the key goes in before the blank line.
    while (insertAt > header + 1 && TrimBlanks(lines_[insertAt - 1].text).empty())
        --insertAt;
    // insertAt is never below header + 1, so insertAt - 1 is a valid line; for an empty section it
    // is the header itself.
    if (lines_[insertAt - 1].end.empty()) lines_[insertAt - 1].end = "\r\n";
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    const size_t header = FindSection(Encode(section));
    if (header == npos) return false;
    const size_t at = FindKey(header, Encode(key));
    if (at == npos) return false;
    // Only the first matching line is removed, so a later duplicate of the key becomes the one
    // Read finds.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

} // namespace tumoli::platform
