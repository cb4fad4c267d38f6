/*
 * Turns list lines and records into what their rows show: two-line captions, a caption for a line
 * that does not parse, the first line cut to a drawn width, the picture for a row, header captions
 * with a count, and phone rows that flag the locked phone.
 */
#include "records/file_rows.h"

#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/text_case.h"
#include "records/phone_line.h"

namespace tumoli::records {

namespace {
std::string Line1(const TFileInfo& r) {
    return r.Title.empty() ? r.FileName : r.Title;
}

bool IsPictureFile(const std::string& path) {
    const auto dot = path.rfind('.');
    // The dot must follow the last "/": in "dir.v2/readme" the dot comes before a "/", so the path
    // is not taken as a picture.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    // Compared in lower case, so ".JPG" counts as well.
    const std::string ext = platform::LowerCaseAscii(path.substr(dot));
    return ext == ".jpg" || ext == ".bmp" || ext == ".gif";
}
} // namespace

std::string RowCaption(const TFileInfo& r, FileView view) {
    std::string word;
    if (r.State == fsDownloading)
        word = view == FileView::Huishou ? "下载中" : "下载" + r.ProgressNote;
    else
        word = StateWord(r.State);
    return Line1(r) + "\r\n" + r.SizeText + "    " + word;
}

std::string UpdatedRowCaption(const TFileInfo& r, std::string_view progressText) {
    const std::string word = r.State == fsDownloading ? "下载 " + std::string(progressText)
                                                      : std::string(StateWord(r.State));
    return Line1(r) + "\r\n" + r.SizeText + "  " + word;
}

std::string DamagedRowCaption(std::string_view line) {
    std::string text(line);
    // Control bytes and DEL become blanks, so the only line break in the caption is the CR LF
    // added below.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text + "\r\n    " + std::string(kDamagedWord);
}

std::string DrawnFirstLine(std::string_view line) {
    const std::string gbk = platform::Utf8ToGbk(line);
    // The limit is counted in GBK bytes: ten Chinese characters are 20 bytes and pass unchanged,
    // while eleven (22 bytes) are cut.
    if (gbk.size() <= 20) return std::string(line);
    size_t cut = 0;
    while (cut < gbk.size()) {
        const size_t len =
            static_cast<unsigned char>(gbk[cut]) >= 0x81 && cut + 1 < gbk.size() ? 2 : 1;
        if (cut + len > 18) break;
        cut += len;
    }
    return platform::GbkToUtf8(gbk.substr(0, cut)) + "..";
}

std::string ThumbnailPath(const TFileInfo& r) {
    // The icon picture must exist; the file named by LocalPath is not checked on disk.
    if (!r.IconPath.empty() && IsPictureFile(r.IconPath) && platform::FileExists(r.IconPath))
        return r.IconPath;
    if (IsPictureFile(r.LocalPath)) return r.LocalPath;
    return {};
}

std::string HeaderCaption(FileView view, size_t lines) {
    static const char* names[] = {"待发送", "已发送", "回收站"};
    // The view's value picks the name in the order to-send, sent, recycle.
    return std::string(names[static_cast<int>(view)]) + "  :: (" + std::to_string(lines) + ")";
}

PhoneRow PhoneRowOf(std::string_view line, std::string_view lockKey) {
    PhoneRow row;
    const auto p = ParsePhoneLine(line);
    if (!p) {
        // A line too short to parse shows as its raw text with the default icon 3.
        row.Caption = std::string(line);
        return row;
    }
    row.Caption = p->Name + "\r\n" + p->Address;
    row.Icon =
        (!lockKey.empty() && lockKey.find(p->Address) != std::string_view::npos) ? 3 : p->IconIndex;
    return row;
}

} // namespace tumoli::records
