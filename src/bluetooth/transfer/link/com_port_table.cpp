#include "bluetooth/transfer/link/com_port_table.h"

#include "bluetooth/stack/bf_types.h"
#include "platform/com_port_folder.h"

namespace tumoli::bluetooth {

std::string ComPortDevicePath(int number) {
    std::string error;
    // A link planted by another user would hand our files to their device.
    if (!platform::CheckComPortFolder(error))
        throw BFError("COM" + std::to_string(number) + ": " + error);
    return platform::ComPortLinkPath(number);
}

} // namespace tumoli::bluetooth
