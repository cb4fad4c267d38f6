/*
 * Decides how a record's local file may be opened. DecideOpenFile accepts only an existing regular
 * file and sends anything RunsAsProgram flags to a question first. FolderToOpen gives the
 * containing folder when it exists. RunsAsProgram checks the execute bits, then the name's suffix,
 * then the file's first bytes.
 */
#include "app/open_file.h"

#include "platform/file_io.h"
#include "platform/text_case.h"

#include <array>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::app {

namespace {

bool HasRunningSuffix(const std::string& path) {
    static constexpr std::array<std::string_view, 18> kSuffixes{
        ".desktop", ".sh",  ".bash", ".csh", ".py",  ".pl",  ".rb",  ".run",      ".bin",
        ".jar",     ".exe", ".bat",  ".cmd", ".com", ".msi", ".vbs", ".appimage", ".deb"};
    // Lower-casing first lets "Setup.EXE" match ".exe". The size test keeps a name that is only
    // ".sh" from counting.
    const std::string lower = platform::LowerCaseAscii(path);
    for (auto s : kSuffixes)
        if (lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0)
            return true;
    return false;
}

bool HasProgramHeader(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe when this runs without
    // DecideOpenFile's regular-file check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // A failed read gives -1, which is taken as no bytes. The ELF test needs all four bytes.
    const std::string_view h(head, n > 0 ? static_cast<size_t>(n) : 0);
    return h.substr(0, 2) == "#!" ||
           h == "\x7f"
                "ELF" ||
           h.substr(0, 2) == "MZ";
}

} // namespace

bool RunsAsProgram(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return true;
    return HasRunningSuffix(path) || HasProgramHeader(path);
}

OpenDecision DecideOpenFile(const std::string& localPath) {
    struct stat st {};
    if (localPath.empty() || ::stat(localPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return OpenDecision::Nothing;
    return RunsAsProgram(localPath) ? OpenDecision::AskFirst : OpenDecision::Open;
}

std::optional<std::string> FolderToOpen(const std::string& localPath) {
    const std::string folder = platform::ExtractFileDir(localPath);
    if (folder.empty() || !platform::DirectoryExists(folder)) return std::nullopt;
    return folder;
}

} // namespace tumoli::app
