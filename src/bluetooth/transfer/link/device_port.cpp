/*
 * Opens a stack's virtual COM port by number as a raw serial link.
 */
#include "bluetooth/transfer/link/com_port_table.h"
#include "bluetooth/transfer/link/serial_port.h"
#include "bluetooth/transfer/link/stack_paths.h"

#include <chrono>
#include <thread>

namespace tumoli::bluetooth {

std::unique_ptr<SerialLink> OpenDevicePort(int number, TBFCustomClient& client) {
    auto link =
        OpenSerialDevice(ComPortDevicePath(number), "COM" + std::to_string(number), nullptr);
    // The calling thread sleeps PortSettleMs (500 by default) before the link is used.
    std::this_thread::sleep_for(std::chrono::milliseconds(client.PortSettleMs));
    return link;
}

} // namespace tumoli::bluetooth
