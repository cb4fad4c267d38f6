#include "records/list_file.h"

#include "platform/code_page.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tumoli::records {

namespace {

constexpr size_t kLongList = 64 * 1024;

// Where each line ends (its first CR or LF, or the end of the text), in one
// pass: the next CR and the next LF are each looked for again only once a
// line has started past them, so text with few of one kind is not scanned
// to its end for every line.
class LineEnds {
public:
    explicit LineEnds(std::string_view bytes)
        : bytes_(bytes), lf_(Find('\n', 0)), cr_(Find('\r', 0)) {}
    size_t From(size_t pos) {
        if (lf_ < pos) lf_ = Find('\n', pos);
        if (cr_ < pos) cr_ = Find('\r', pos);
        return std::min(lf_, cr_);
    }

private:
    size_t Find(char c, size_t pos) const {
        const void* at = std::memchr(bytes_.data() + pos, c, bytes_.size() - pos);
        return at ? static_cast<size_t>(static_cast<const char*>(at) - bytes_.data())
                  : bytes_.size();
    }
    std::string_view bytes_;
    size_t lf_;
    size_t cr_;
};

// Calls `line` with each line of the text, as SplitListText splits it.
template <class Line> void ForEachLine(std::string_view bytes, Line line) {
    if (const auto zero = bytes.find('\0'); zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    LineEnds ends(bytes);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t brk = ends.From(pos);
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
    // A short list is converted whole and split (GbkToUtf8 takes iconv for
    // a few lines, its tables past kTableThreshold); a long one line by line
    // straight into its entries, without a converted copy of the whole
    // text. Whole or by lines, the lines are the same.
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
    // GBK is never longer than the UTF-8 it comes from. Every save takes
    // the tables (made once per process, a few milliseconds).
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
