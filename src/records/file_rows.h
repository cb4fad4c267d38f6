#pragma once
// What a row of the file lists and the phone list shows, from its line.

#include "port/main_window_port.h"
#include "records/file_info.h"

#include <string>
#include <string_view>

namespace tumoli::records {

using port::FileView;

// Two lines joined by CR LF: the title (or the file name when there is no
// title), then the size, a gap and the state word. A full rebuild uses a gap
// of four blanks; a single-row update two, with "下载 " and the progress text
// for a download.
std::string RowCaption(const TFileInfo& r, FileView view);
std::string UpdatedRowCaption(const TFileInfo& r, std::string_view progressText);

// A line that cannot be read as a record still gets its row, or row i would
// no longer show line i: its text (control bytes as blanks) over this word.
inline constexpr std::string_view kDamagedWord = "记录损坏";
std::string DamagedRowCaption(std::string_view line);

// The first caption line as drawn: longer than 20 bytes in GBK, it is cut to
// at most 18 bytes (never inside a character) and ".." is added.
std::string DrawnFirstLine(std::string_view line);

// The picture drawn for a row: its icon picture when that is an existing
// .jpg, .bmp or .gif file, else the file itself when it is one of those;
// empty when the row shows its type icon.
std::string ThumbnailPath(const TFileInfo& r);

// "待发送  :: (3)" and the like.
std::string HeaderCaption(FileView view, size_t lines);

// A phone row: the name, CR LF and the address; icon 3 marks the locked phone.
struct PhoneRow {
    std::string Caption;
    int Icon = 3;
};
PhoneRow PhoneRowOf(std::string_view line, std::string_view lockKey);

} // namespace tumoli::records
