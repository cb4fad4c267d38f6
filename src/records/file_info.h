#pragma once
// The file record and its one-line text form. A record lives only as a line
// in one of the lists; the line's full text is its identity there.

#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::records {

enum TFileState : int32_t {
    fsDownloading = 0,
    fsToSend = 1,
    fsSent = 2,
    fsSendFailed = 3,
    fsDownloadFailed = 4,
    fsRecycled = 5,
    fsMissing = 6,
};

// The word the lists show for a state; empty for an unknown code.
std::string_view StateWord(int32_t state);

struct TFileInfo {
    int32_t Reserved = 0;
    int32_t State = 0;
    std::string Title;
    std::string FileName;
    std::string LocalPath;
    std::string DownUrl;
    std::string InfoUrl;
    std::string SizeText;
    std::string CreateTime;
    bool Checked = false;
    std::string IconPath;
    std::string Spare1;
    std::string Spare2;
    std::string Spare3;
    std::string ProgressNote;
};

enum class LineParse {
    Ok,
    BadNumber,   // field 1, 2 or 10 is not a whole number (or truth value)
    TooFewFields // fewer than fourteen TABs: later fields kept their earlier values
};

// Fills the record field by field up to each TAB; the text after the last TAB
// is not used. Fields the line does not reach keep their earlier values, and a
// bad number stops the filling at that field.
LineParse ParseFileLine(std::string_view line, TFileInfo& record);

// The fifteen fields joined by TAB. Control bytes inside a text (TAB, CR, LF,
// NUL ...) are written as blanks so that the record always stays one line of
// fifteen fields that reads back whole.
std::string FormatFileLine(const TFileInfo& record);

// Text after the last "/" of the path; empty when it has none.
std::string FileNameOf(std::string_view path);

// Size for display in decimal units: "2.50M", "999K", "512B", "空" for an
// empty file, "无效" for one that cannot be opened for reading and writing.
std::string SizeTextOf(const std::string& path);
std::string SizeTextOfBytes(int64_t size);

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string NowText();

std::string NewLocalFileLine(const std::string& path, int32_t state);
std::string NewTaskLine(std::string_view title, std::string_view localPath, int32_t state,
                        std::string_view downUrl, std::string_view infoUrl,
                        std::string_view sizeText, std::string_view iconPath);

} // namespace tumoli::records
