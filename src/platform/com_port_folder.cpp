#include "platform/com_port_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::platform {
namespace {

// True when dir is a directory of this user that nobody else may write to.
bool CheckOwnDirectory(const std::string& dir, std::string& error) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + ": not a directory";
        return false;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = dir + ": belongs to another user or others may write to it";
        return false;
    }
    return true;
}

// Makes dir (mode 0700) unless it exists, then checks it is ours alone.
bool OwnDirectory(const std::string& dir, std::string& error) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    return CheckOwnDirectory(dir, error);
}

// Runs step on the folder's parent (when we name it ourselves) and on the
// folder: the parent of a folder we name ourselves is ours too; a folder
// named by KEST_COM_DIR may sit anywhere its owner likes.
bool ForFolderAndOwnParent(bool (*step)(const std::string&, std::string&), std::string& error) {
    const std::string dir = ComPortFolder();
    const auto slash = dir.rfind('/');
    const char* named = std::getenv("KEST_COM_DIR");
    const bool oursParent = !named || !*named;
    if (oursParent && slash != std::string::npos && slash > 0 && !step(dir.substr(0, slash), error))
        return false;
    return step(dir, error);
}

} // namespace

std::string ComPortFolder() {
    std::string dir;
    if (const char* env = std::getenv("KEST_COM_DIR"); env && *env)
        dir = env;
    else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        dir = std::string(run) + "/tumoli/com";
    else
        dir = "/tmp/tumoli-" + std::to_string(::geteuid()) + "/com";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string ComPortLinkPath(int number) {
    return ComPortFolder() + "/COM" + std::to_string(number);
}

bool PrepareComPortFolder(std::string& error) {
    return ForFolderAndOwnParent(OwnDirectory, error);
}

bool CheckComPortFolder(std::string& error) {
    return ForFolderAndOwnParent(CheckOwnDirectory, error);
}

} // namespace tumoli::platform
