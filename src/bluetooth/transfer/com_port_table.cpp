/*
 * Maps a COM port number to its device path via the platform's COM port folder.
 */
#include "bluetooth/transfer/com_port_table.h"

#include "platform/com_port_folder.h"

namespace tumoli::bluetooth {

std::string ComPortDevicePath(int number) {
    return platform::ComPortLinkPath(number);
}

} // namespace tumoli::bluetooth
