#pragma once
// Which device stands for COM n: the link "COMn" in the COM folder, where
// the emulated stacks publish their virtual ports and where a user or a test
// links a real serial line or a pseudo-terminal.

#include <string>

namespace tumoli::bluetooth {

// Raises BFError when the folder is missing or someone else could have
// chosen its links.
std::string ComPortDevicePath(int number);

} // namespace tumoli::bluetooth
