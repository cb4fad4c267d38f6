#pragma once
// The ".btd" list files: one line per entry, CR LF after every line, GBK text.

#include <string>
#include <string_view>
#include <vector>

namespace tumoli::records {

using TextList = std::vector<std::string>;

// Splits at CR LF, a lone CR or a lone LF; keeps empty lines; a final line
// break ends the last line and adds no empty entry; a zero byte ends the text.
TextList SplitListText(std::string_view bytes);

// Damaged: the file holds a zero byte; `lines` has what stood before it.
enum class ListLoad { Loaded, Missing, Unreadable, Damaged };

// Reads a list file into `lines` (replacing its content). A missing or
// unreadable file leaves `lines` empty.
ListLoad LoadListFile(const std::string& path, TextList& lines);
bool SaveListFile(const std::string& path, const TextList& lines);

// Moves a file out of the way under a new name next to it (`path` + `suffix`,
// then with ".2", ".3" ... while that is taken), so the next save does not
// overwrite it. Returns the new path, empty on failure.
std::string SetAside(const std::string& path, const std::string& suffix);
inline std::string SetAsideUnreadable(const std::string& path) {
    return SetAside(path, ".unreadable");
}

} // namespace tumoli::records
