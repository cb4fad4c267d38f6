#include "records/list_file.h"

#include "platform/code_page.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tumoli::records {

namespace {

constexpr size_t kLongList = 64 * 1024;

// The end of the line starting at `pos`: its first CR or LF, or the end.
size_t LineEnd(std::string_view bytes, size_t pos) {
    const char* begin = bytes.data() + pos;
    const size_t left = bytes.size() - pos;
    const void* lf = std::memchr(begin, '\n', left);
    const size_t lfAt = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : left;
    const void* cr = std::memchr(begin, '\r', lfAt);
    return pos + (cr ? static_cast<size_t>(static_cast<const char*>(cr) - begin) : lfAt);
}

// Calls `line` with each line of the text, as SplitListText splits it.
template <class Line> void ForEachLine(std::string_view bytes, Line line) {
    if (const auto zero = bytes.find('\0'); zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t brk = LineEnd(bytes, pos);
        line(bytes.substr(pos, brk - pos));
        if (brk == bytes.size()) break;
        pos = brk +
              ((bytes[brk] == '\r' && brk + 1 < bytes.size() && bytes[brk + 1] == '\n') ? 2 : 1);
    }
}

} // namespace

TextList SplitListText(std::string_view bytes) {
    TextList lines;
    ForEachLine(bytes, [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

ListLoad LoadListFile(const std::string& path, TextList& lines) {
    lines.clear();
    const auto bytes = platform::ReadFileBytes(path);
    if (!bytes) return errno == ENOENT ? ListLoad::Missing : ListLoad::Unreadable;
    // A short list (the usual one at start-up) is not worth making the
    // conversion tables for; whole or by lines, the lines are the same.
    if (bytes->size() < kLongList) {
        lines = SplitListText(platform::GbkToUtf8(*bytes));
        return bytes->find('\0') == std::string::npos ? ListLoad::Loaded : ListLoad::Damaged;
    }
    // One pass over the file, each line converted straight into its entry:
    // GBK never uses CR, LF or zero inside a character, so the breaks found
    // in the GBK bytes are the breaks of the converted text.
    std::string line;
    ForEachLine(*bytes, [&](std::string_view gbk) {
        line.clear();
        platform::AppendGbkAsUtf8(gbk, line);
        lines.push_back(line);
    });
    return bytes->find('\0') == std::string::npos ? ListLoad::Loaded : ListLoad::Damaged;
}

bool SaveListFile(const std::string& path, const TextList& lines) {
    size_t total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    // GBK is never longer than the UTF-8 it comes from.
    std::string gbk;
    gbk.reserve(total);
    for (const auto& l : lines) {
        platform::AppendUtf8AsGbk(l, gbk);
        gbk += "\r\n";
    }
    return platform::WriteFileAtomically(path, gbk);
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
