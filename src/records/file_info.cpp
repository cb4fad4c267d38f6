/*
 * Turns a TFileInfo record into one TAB-separated list-file line and back, and builds new lines
 * for a local file or a download task. FormatFileLine writes fields 1 to 15 in a fixed order,
 * blanking control bytes so that no field can hold a TAB. ParseFileLine cuts the line at each TAB
 * and passes each field, by its 1-based number, to AssignField. The size and time helpers fill the
 * SizeText and CreateTime fields of new lines.
 */
#include "records/file_info.h"

#include "platform/number_text.h"

#include <array>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::records {

using platform::StrToBool;
using platform::StrToInt;

std::string_view StateWord(int32_t state) {
    static constexpr std::array<std::string_view, 7> kWords = {
        "下载", "待发送", "发送成功", "发送失败", "下载失败", "回收站", "不存在"};
    // Only states 0 to 6 have a word; any other state gives an empty view.
    return (state >= 0 && state < 7) ? kWords[static_cast<size_t>(state)] : std::string_view{};
}

namespace {

// Assigns field k (1-based) from its text; false on a bad number.
bool AssignField(TFileInfo& r, int k, std::string_view text) {
    // Only fields 1, 2 and 10 are parsed as numbers and can fail. Numbers outside 1 to 15 are
    // ignored and still count as success.
    switch (k) {
    case 1:
    case 2: {
        const auto n = StrToInt(text);
        if (!n) return false;
        (k == 1 ? r.Reserved : r.State) = *n;
        return true;
    }
    case 10: {
        const auto b = StrToBool(text);
        if (!b) return false;
        r.Checked = *b;
        return true;
    }
    case 3:
        r.Title = text;
        break;
    case 4:
        r.FileName = text;
        break;
    case 5:
        r.LocalPath = text;
        break;
    case 6:
        r.DownUrl = text;
        break;
    case 7:
        r.InfoUrl = text;
        break;
    case 8:
        r.SizeText = text;
        break;
    case 9:
        r.CreateTime = text;
        break;
    case 11:
        r.IconPath = text;
        break;
    case 12:
        r.Spare1 = text;
        break;
    case 13:
        r.Spare2 = text;
        break;
    case 14:
        r.Spare3 = text;
        break;
    case 15:
        r.ProgressNote = text;
        break;
    }
    return true;
}

// Example: "a\tb" is written as "a b", so the line keeps its fifteen fields.
void AppendField(std::string& out, std::string_view text) {
    // Every control byte, not only the separators: a zero byte would end the
    // list file's reading at this line.
    for (char c : text)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
}

} // namespace

LineParse ParseFileLine(std::string_view line, TFileInfo& record) {
    int field = 0;
    size_t start = 0;
    // Stops once fifteen TABs are seen; any text past them is ignored.
    for (size_t i = 0; i < line.size() && field < 15; ++i) {
        if (line[i] != '\t') continue;
        ++field;
        // On a bad number, the fields assigned before it stay in the record.
        if (!AssignField(record, field, line.substr(start, i - start))) return LineParse::BadNumber;
        start = i + 1;
    }
    // The text after the last TAB is never used: field 15 is only taken from
    // a fifteenth TAB, which a written line never has.
    return field >= 14 ? LineParse::Ok : LineParse::TooFewFields;
}

// The order must match AssignField's numbering: Reserved 1, State 2, Title to CreateTime 3 to 9,
// Checked 10, IconPath to ProgressNote 11 to 15. That gives fourteen TABs.
std::string FormatFileLine(const TFileInfo& r) {
    std::string out;
    out.reserve(64 + r.Title.size() + r.FileName.size() + r.LocalPath.size() + r.DownUrl.size() +
                r.InfoUrl.size() + r.IconPath.size());
    out += std::to_string(r.Reserved);
    out += '\t';
    out += std::to_string(r.State);
    for (const std::string* text : {&r.Title, &r.FileName, &r.LocalPath, &r.DownUrl, &r.InfoUrl,
                                    &r.SizeText, &r.CreateTime}) {
        out += '\t';
        AppendField(out, *text);
    }
    out += '\t';
    // Checked is written as -1 for true and 0 for false.
    out += r.Checked ? "-1" : "0";
    for (const std::string* text :
         {&r.IconPath, &r.Spare1, &r.Spare2, &r.Spare3, &r.ProgressNote}) {
        out += '\t';
        AppendField(out, *text);
    }
    return out;
}

std::string FileNameOf(std::string_view path) {
    // Example: "/a/b.mp3" gives "b.mp3". A path with no '/' gives an empty name, not the whole
    // path.
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
}

std::string SizeTextOfBytes(int64_t n) {
    // Units are decimal and truncated. Example: 1050000 gives hundredths 5, padded to "1.05M";
    // 1500 gives "1K".
    if (n >= 1000000) {
        const int64_t hundredths = (n % 1000000) / 10000;
        return std::to_string(n / 1000000) + "." + (hundredths < 10 ? "0" : "") +
               std::to_string(hundredths) + "M";
    }
    if (n >= 1000) return std::to_string(n / 1000) + "K";
    // Zero and negative sizes get words of their own instead of a number.
    if (n == 0) return "空";
    if (n < 0) return "无效";
    return std::to_string(n) + "B";
}

std::string SizeTextOf(const std::string& path) {
    // The size counts only for a file this program could also write: a file
    // without write permission stands for the read-only case.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))
        return SizeTextOfBytes(-1);
    // Opening read-write means a file this process cannot write counts as invalid even when the
    // mode bits allow writing; the size is taken from the open descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return SizeTextOfBytes(-1);
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    return SizeTextOfBytes(ok ? static_cast<int64_t>(st.st_size) : -1);
}

std::string NowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    // The 19-character local-time text fits the buffer with room to spare.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string NewLocalFileLine(const std::string& path, int32_t state) {
    TFileInfo r;
    r.State = state;
    // Title and FileName both become the last path component; the URLs and icon stay empty.
    r.Title = FileNameOf(path);
    r.FileName = r.Title;
    r.LocalPath = path;
    r.SizeText = SizeTextOf(path);
    r.CreateTime = NowText();
    r.Checked = true;
    return FormatFileLine(r);
}

std::string NewTaskLine(std::string_view title, std::string_view localPath, int32_t state,
                        std::string_view downUrl, std::string_view infoUrl,
                        std::string_view sizeText, std::string_view iconPath) {
    TFileInfo r;
    r.State = state;
    r.Title = title;
    // The file name comes from localPath, not from title.
    r.FileName = FileNameOf(localPath);
    r.LocalPath = localPath;
    r.DownUrl = downUrl;
    r.InfoUrl = infoUrl;
    r.SizeText = sizeText;
    r.CreateTime = NowText();
    r.Checked = true;
    r.IconPath = iconPath;
    return FormatFileLine(r);
}

} // namespace tumoli::records
