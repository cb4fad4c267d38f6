#pragma once
// Serial devices as links: a COM port with a phone on a cable, or the
// pseudo-terminal of a virtual COM port of a Bluetooth stack. Opened without
// becoming the controlling terminal (O_NOCTTY) and for this client alone
// (TIOCEXCL), in full raw mode: the line discipline never rewrites a CR,
// echoes a byte or takes a control character for a signal, since OBEX
// packets carry any byte value. Both queues are emptied before use.
//
// Line settings the kernel cannot express (4 data bits, 1.5 stop bits with
// more than 5 data bits, a rate the driver refuses) fail with a clear error
// instead of leaving the port at something else.

#include "bluetooth/transfer/link/client_link.h"
#include "bluetooth/transfer/link/client_transports.h"

#include <functional>
#include <memory>
#include <string>

namespace tumoli::bluetooth {

// The line of a cable phone.
struct SerialLineSettings {
    TBFBaudRate BaudRate = br115200;
    TBFByteSize ByteSize = bs8;
    TBFParity Parity = paNone;
    TBFStopBits StopBits = sb1;
    TBFHardwareHandshake HardwareHandshake = hhNone;
    TBFSoftwareHandshake SoftwareHandshake = shNone;
};
SerialLineSettings LineSettingsOf(const TBFCOMPortClientTransport& transport);

// A terminal link; on close it gives up its exclusive hold first, so the
// line can be opened again by whoever comes next, then closes the device and
// runs the close step of the stack that made the port, if any.
class SerialLink : public ClientLink {
public:
    SerialLink(int fd, std::string name) : ClientLink(fd, Kind::Terminal, std::move(name)) {}
    ~SerialLink() override;
    void SetCloseStep(std::function<void()> step) { closeStep_ = std::move(step); }

private:
    std::function<void()> closeStep_;
};

// Opens the device raw, exclusive, with both queues emptied, and with the
// line settings when given. `name` goes into error texts ("COM3").
std::unique_ptr<SerialLink> OpenSerialDevice(const std::string& path, const std::string& name,
                                             const SerialLineSettings* line);

} // namespace tumoli::bluetooth
