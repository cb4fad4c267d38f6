/*
 * Starts the USBSetup helper from the program's folder with no arguments, and reports whether it
 * could start.
 */
#include "service/driver_helper.h"

#include "platform/process.h"

namespace tumoli::service {

bool StartDriverHelper(const std::string& programFolder) {
    return platform::StartFromFolder(programFolder, kDriverHelperProgram, {});
}

} // namespace tumoli::service
