#include "records/list_file.h"

#include "platform/code_page.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>

namespace tumoli::records {

TextList SplitListText(std::string_view bytes) {
    if (const auto zero = bytes.find('\0'); zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    TextList lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const auto brk = bytes.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            lines.emplace_back(bytes.substr(pos));
            break;
        }
        lines.emplace_back(bytes.substr(pos, brk - pos));
        pos = brk +
              ((bytes[brk] == '\r' && brk + 1 < bytes.size() && bytes[brk + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

ListLoad LoadListFile(const std::string& path, TextList& lines) {
    lines.clear();
    const auto bytes = platform::ReadFileBytes(path);
    if (!bytes) return errno == ENOENT ? ListLoad::Missing : ListLoad::Unreadable;
    // One conversion of the whole text: GBK never uses CR, LF or zero inside
    // a character, so splitting afterwards finds the same breaks.
    lines = SplitListText(platform::GbkToUtf8(*bytes));
    return bytes->find('\0') == std::string::npos ? ListLoad::Loaded : ListLoad::Damaged;
}

bool SaveListFile(const std::string& path, const TextList& lines) {
    size_t total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    std::string text;
    text.reserve(total);
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return platform::WriteFileAtomically(path, platform::Utf8ToGbk(text));
}

std::string SetAside(const std::string& path, const std::string& suffix) {
    for (int n = 1; n < 1000; ++n) {
        std::string aside = path + suffix;
        if (n > 1) aside += "." + std::to_string(n);
        if (platform::FileExists(aside) || platform::DirectoryExists(aside)) continue;
        return std::rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
    }
    return {};
}

} // namespace tumoli::records
