/*
 * Works out the folder the program keeps its working folders in, and makes those folders.
 * ResolveAppDir tries the KEST_APPDIR setting first, then the program's own folder when it is
 * outside /usr and a file can be made in it, then a per-user data folder. Each result passes
 * through WithSlash, so PrepareFolders can append the slash-ended folder names directly.
 */
#include "app/app_dir.h"

#include "platform/file_io.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::app {
namespace {

std::string WithSlash(std::string dir) {
    // An empty dir becomes "/", and "/opt/x" becomes "/opt/x/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// access() says yes to root for nearly any folder; only making a file tells.
bool CanCreateFilesIn(const std::string& dir) {
    std::string probe = dir + "/.tumoli-probe-XXXXXX";
    // mkstemp writes the chosen name over the XXXXXX inside probe, so the unlink below removes the
    // file that was actually made.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string UserDataHome() {
    // A relative XDG_DATA_HOME is ignored; an unset or empty HOME falls back to "/tmp".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

} // namespace

std::string ResolveAppDir(const std::string& programPath) {
    if (const char* env = std::getenv("KEST_APPDIR"); env && *env) {
        platform::ForceDirectories(env);
        return WithSlash(env);
    }
    const std::string programDir = platform::ExtractFileDir(programPath);
    if (!programDir.empty() && !IsInstalledFolder(programDir) && CanCreateFilesIn(programDir))
        return WithSlash(programDir);
    const std::string dir = UserDataHome() + "/tumoli";
    platform::ForceDirectories(dir);
    return WithSlash(dir);
}

bool IsInstalledFolder(const std::string& folder) {
    // "/usr" and "/usr/lib/x" match, but "/usrlocal" does not, because the prefix must include the
    // slash.
    return folder == "/usr" || folder.rfind("/usr/", 0) == 0;
}

void PrepareFolders(const std::string& appDir) {
    for (const auto folder : kWorkingFolders) {
        const std::string path = appDir + std::string(folder);
        // mkdir makes one level only, and its failure is not checked here.
        if (!platform::DirectoryExists(path)) ::mkdir(path.c_str(), 0755);
    }
}

} // namespace tumoli::app
