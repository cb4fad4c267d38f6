#include "service/driver_helper.h"

#include "platform/process.h"

namespace tumoli::service {

bool StartDriverHelper(const std::string& programFolder) {
    // An empty folder would let the name be looked up on PATH.
    if (programFolder.empty()) return false;
    std::string path = programFolder;
    if (path.back() != '/') path += '/';
    return platform::StartDetached(path + kDriverHelperProgram, {});
}

} // namespace tumoli::service
