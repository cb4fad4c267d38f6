/*
 * Turns one parsed record into the properties window's texts and thumbnail choice. DescribeRecord
 * puts each field's caption before its value, CopyInfoText joins those texts in a fixed order, and
 * ThumbnailSource checks the disk for a usable picture.
 */
#include "app/file_properties.h"

#include "platform/text_case.h"

#include <sys/stat.h>

namespace tumoli::app {

namespace {

bool NonEmptyFile(const std::string& path) {
    struct stat st {};
    // A folder, a zero-length file or a path that cannot be stat'ed counts as empty. A link to a
    // non-empty file counts as a file.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

std::string StateCaption(int32_t state) {
    switch (state) {
    case records::fsDownloading:
        return "状态:下载中 ";
    case records::fsToSend:
        return "状态:待发送";
    case records::fsSent:
        return "状态:发送成功";
    case records::fsSendFailed:
        return "状态:发送失败";
    case records::fsDownloadFailed:
        return "状态:下载失败";
    case records::fsRecycled:
        return "状态:回收站";
    case records::fsMissing:
        return "状态:不存在";
    default:
        // Any state outside the listed ones, such as -1, shows the bare caption.
        return "状态:";
    }
}

FileProperties DescribeRecord(const records::TFileInfo& r, const std::string& typeDescription) {
    FileProperties p;
    p.Name = r.Title;
    p.FileType = "文件类型:" + (typeDescription.empty() ? kTextUnknownFileType : typeDescription);
    p.Size = "文件大小:" + r.SizeText;
    p.State = StateCaption(r.State);
    p.FileName = "文件名:" + r.FileName;
    p.Date = "创建时间:" + r.CreateTime;
    p.FilePath = "存放路径:" + r.LocalPath;
    p.DownUrl = "下载地址:" + r.DownUrl;
    p.InfoUrl = "相关信息:" + r.InfoUrl;
    return p;
}

std::string CopyInfoText(const FileProperties& p) {
    std::string out;
    bool first = true; // an empty first text still makes a line
    for (const std::string* s : {&p.Name, &p.FileType, &p.Size, &p.State, &p.FileName, &p.Date,
                                 &p.FilePath, &p.DownUrl, &p.InfoUrl}) {
        if (!first) out += "\r\n";
        first = false;
        out += *s;
    }
    return out;
}

std::optional<std::string> ThumbnailSource(const records::TFileInfo& r) {
    const std::string path = r.LocalPath;
    // Paths shorter than four characters get no suffix. Example: "/p/B.JPG" gives ".jpg", but
    // "/p/a.jpeg" gives "jpeg" and falls through to the icon.
    const std::string suffix =
        path.size() >= 4 ? platform::LowerCaseAscii(path.substr(path.size() - 4)) : std::string();
    if ((suffix == ".gif" || suffix == ".jpg" || suffix == ".bmp") && NonEmptyFile(path))
        return path;
    if (NonEmptyFile(r.IconPath)) return r.IconPath;
    return std::nullopt;
}

} // namespace tumoli::app
