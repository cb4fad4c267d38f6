#pragma once
// "安装万能驱动": our USBSetup helper beside the program says whether USB
// storage and Bluetooth are ready. It is run directly, never through a shell
// or the desktop's opener.

#include <string>

namespace tumoli::service {

inline constexpr const char* kDriverHelperProgram = "USBSetup";
// Shown (plain box, OK button) when the helper is missing or cannot run.
inline constexpr const char* kDriverHelperMissing = "驱动文件遭到破坏！";

// Starts `programFolder`/USBSetup without arguments; false when it is not
// there or cannot be executed.
bool StartDriverHelper(const std::string& programFolder);

} // namespace tumoli::service
