#pragma once
// The portal's command links: "kestdown:bdown", "bfile", "btext" and "binfo",
// written plainly or Base64-encoded after the scheme. Pure text work: the
// link is parsed into what the command asks for, nothing is done here.

#include <string>
#include <string_view>
#include <vector>

namespace tumoli::app {

enum class LinkCommand { None, Down, File, Text, Info };

struct CommandLink {
    LinkCommand Command = LinkCommand::None;
    std::string Link; // after the Base64 form was applied
    // bdown: the addresses as written in the link, the name decoded.
    std::string DownloadUrl;
    std::string InfoUrl;
    std::string Name;
    std::string IconUrl;
    // bfile: the "<"-terminated paths, decoded, letter case kept. Only whole
    // paths are kept: one that is relative (it would name a file wherever the
    // program happens to run) or holds a control byte (it would name another
    // file than it shows, or break its record line) is left out.
    std::vector<std::string> Files;
    // btext: the note's text, decoded, line breaks kept.
    std::string Text;
    // binfo: the address of the page to show.
    std::string InfoPage;
};

// Standard Base64; characters outside its alphabet (padding included) are
// skipped.
std::string DecodeBase64(std::string_view text);

// "%XX" sequences become their bytes; a "%" without two hex digits stays.
std::string PercentDecode(std::string_view text);

// Text from a link as the program keeps it: percent-decoded, then taken as
// UTF-8, or as GBK when it is not valid UTF-8.
std::string DecodeLinkText(std::string_view text);

// Control characters (TAB, CR, LF, NUL ...) become blanks, so a value stays
// on one line of a record.
std::string OneLine(std::string_view text);

// True for a link that starts with "kestdown:" and holds no "." anywhere.
bool HasBase64Form(std::string_view link);

// A link that starts with "kestdown:" and holds no "." anywhere is Base64
// after the scheme: it becomes "kestdown:" + the decoded text. Any other
// link stays as it is.
std::string ApplyBase64Form(std::string_view link);

// Whether a bfile path may be listed: absolute, without control bytes.
bool IsListablePath(std::string_view path);

// The command of the first 14 characters (any letter case) and its values.
// The name, the text and the paths are percent-decoded only in the plain
// form: the Base64 form carries them as written.
// bdown keys are found in the lower-cased link, each value is taken from the
// link as written: durl up to iurl, iurl up to name, name up to iico, iico to
// the end; a value is empty when a key is missing or the closing key comes
// first.
CommandLink ParseCommandLink(std::string_view link);

} // namespace tumoli::app
