#pragma once
// "运行文件" and "打开目录": what to hand to the desktop's default handler for a
// record's local file. Files that run as programs (executables, scripts,
// launchers) are opened only after a Yes/No question with No preselected,
// because a downloaded file may be anything. No shell and no command line
// are ever built from the path.

#include <optional>
#include <string>

namespace tumoli::app {

inline constexpr const char* kTextRunQuestion =
    "该文件可能是程序，运行后可修改电脑。确定要运行吗？";
inline constexpr const char* kCaptionRunQuestion = "提示信息";

enum class OpenDecision {
    Nothing,  // no such file
    Open,     // hand it over
    AskFirst, // ask kTextRunQuestion; open on Yes
};

// For "运行文件": the file must exist as a regular file.
OpenDecision DecideOpenFile(const std::string& localPath);

// True for files the desktop would run rather than show: the execute bit,
// a program or script header, or a name that runs (.desktop, .sh, .jar ...).
bool RunsAsProgram(const std::string& path);

// For "打开目录": the folder of the path when it exists.
std::optional<std::string> FolderToOpen(const std::string& localPath);

} // namespace tumoli::app
