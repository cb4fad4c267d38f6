#pragma once
// What the task properties window shows for one record: its nine texts in
// the order "复制信息" copies them, and which picture serves as thumbnail.
// The window fills its controls from this and loads the picture.

#include "records/file_info.h"

#include <optional>
#include <string>

namespace tumoli::app {

inline constexpr const char* kTextUnknownFileType = "未知文件类型";

struct FileProperties {
    std::string Name;     // btn_name
    std::string FileType; // btn_filetype
    std::string Size;     // btn_size
    std::string State;    // btn_state
    std::string FileName; // btn_filename
    std::string Date;     // btn_date
    std::string FilePath; // btn_filepath
    std::string DownUrl;  // btn_downurl
    std::string InfoUrl;  // btn_infourl
};

// "状态:" and the state; state 0 keeps its trailing blank.
std::string StateCaption(int32_t state);

// `typeDescription` is the file type's name, empty when none is known.
FileProperties DescribeRecord(const records::TFileInfo& record, const std::string& typeDescription);

// The nine texts joined by CR LF, with no line break after the last.
std::string CopyInfoText(const FileProperties& p);

// The picture for the thumbnail: the local file itself when it is a
// non-empty .gif, .jpg or .bmp, else the record's icon when that is a
// non-empty file; nothing for the placeholder. A picture that then fails to
// load shows the placeholder too.
std::optional<std::string> ThumbnailSource(const records::TFileInfo& record);

} // namespace tumoli::app
