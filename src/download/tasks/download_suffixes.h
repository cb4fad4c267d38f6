#pragma once
// The file suffixes that mark a download link, and the known file types a
// task name is cut at. Both are the same table: the four-character entries
// are the types a name can be cut at.

#include <array>
#include <string>
#include <string_view>

namespace tumoli::download {

inline constexpr std::array<std::string_view, 41> kDownloadSuffixes = {
    ".mp2", ".mp3", ".mid", ".mmf", ".wav", ".aac", ".amr", ".imy", ".wma", ".mld", ".mfm",
    ".adp", ".pmd", ".rm",  ".jpg", ".gif", ".bmp", ".png", ".jar", ".jad", ".sis", "sisx",
    ".3gp", ".mp4", ".mp5", ".avi", ".hme", ".mtf", ".nth", ".sdt", ".stc", ".thm", ".tsk",
    ".utz", ".xml", ".umd", ".txt", ".rar", ".exe", ".cab", "mpkg"};

// True when the text, with its ASCII letters lower-cased, ends with one of
// the suffixes.
bool EndsWithDownloadSuffix(std::string_view text);

struct CutName {
    std::string Name;      // cut right after the type, or unchanged
    std::string Extension; // the four characters of the type, "" when none
};

// Looks for a known four-character type at every position from the end
// backwards (letter case ignored) and cuts the name right after the first
// one found: "game.jar?id=7" gives "game.jar" with ".jar".
CutName CutAtKnownType(std::string_view name);

} // namespace tumoli::download
