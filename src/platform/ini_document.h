#pragma once
// An INI text held as its own lines, so that every line the program does not
// touch is written back byte for byte. Names match without regard to ASCII
// letter case; the first section and the first key of a name win.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::platform {

enum class TextEncoding { Gbk, Utf8 };

class IniDocument {
public:
    explicit IniDocument(TextEncoding encoding = TextEncoding::Gbk) : encoding_(encoding) {}

    // Takes the file's bytes as they are; no form is refused.
    void Parse(std::string_view bytes);
    std::string Serialize() const;

    // Value with blanks around it dropped, in UTF-8; nothing when absent.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    // Replaces the key's line, or appends the key to its section, or the
    // section (with the key) to the end of the text.
    void Write(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);

private:
    struct Line {
        std::string text; // raw bytes without the line end
        std::string end;  // "\r\n", "\n", "\r" or "" for a last line without one
    };
    std::string Encode(std::string_view utf8) const;
    std::string Decode(std::string_view raw) const;
    bool SameName(std::string_view raw, std::string_view encodedName) const;
    // Index of the header line of the section, or npos.
    size_t FindSection(std::string_view encodedSection) const;
    // Index of the key's line inside the section starting after header, or npos.
    size_t FindKey(size_t header, std::string_view encodedKey) const;
    size_t SectionEnd(size_t header) const;

    TextEncoding encoding_;
    std::vector<Line> lines_;
};

} // namespace tumoli::platform
