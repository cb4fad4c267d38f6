/*
 * Opens a serial device as a SerialLink and applies line settings through termios. An OpenDevice
 * guard holds the descriptor while exclusive use is taken, raw mode is set and any settings are
 * applied; only after the flush is the descriptor released into the link. A rate with no fixed
 * Bxxx constant goes through SetTerminalRate.
 */
#include "bluetooth/transfer/link/serial_port.h"

#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/serial_rate.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace tumoli::bluetooth {
namespace {

// Any raise before Release drops the exclusive hold and closes the descriptor; Release hands the
// descriptor on and disarms the guard.
struct OpenDevice {
    int fd = -1;
    ~OpenDevice() {
        if (fd >= 0) {
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
    }
    int Release() { return std::exchange(fd, -1); }
};

// The fixed rate constant for a rate of the table, or B0 when only termios2 has it.
speed_t FixedRate(uint32_t bits) {
    switch (bits) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

[[noreturn]] void Unsupported(const std::string& name, const std::string& what) {
    throw BFError(name + ": " + what + " cannot be set on this system.");
}

void ApplyLine(int fd, termios& t, const std::string& name, const SerialLineSettings& line) {
    // Every bit controlled below is cleared first, so nothing left from the device's earlier setup
    // survives.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    switch (line.ByteSize) {
    case bs4:
        // Unsupported never returns, so bs4 does not fall into bs5.
        Unsupported(name, "4 data bits");
    case bs5:
        t.c_cflag |= CS5;
        break;
    case bs6:
        t.c_cflag |= CS6;
        break;
    case bs7:
        t.c_cflag |= CS7;
        break;
    case bs8:
        t.c_cflag |= CS8;
        break;
    }
    // With 5 data bits a UART's second stop bit is one and a half bits long.
    if (line.StopBits == sb15 && line.ByteSize != bs5)
        Unsupported(name, "1.5 stop bits with more than 5 data bits");
    // Every StopBits value other than sb1 sets CSTOPB, including sb15 with 5 data bits.
    if (line.StopBits != sb1) t.c_cflag |= CSTOPB;
    switch (line.Parity) {
    case paNone:
        break;
    case paOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case paEven:
        t.c_cflag |= PARENB;
        break;
    case paMark:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case paSpace:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (line.Parity != paNone) t.c_iflag |= INPCK;
    if (line.HardwareHandshake == hhRTSCTS) t.c_cflag |= CRTSCTS;
    if (line.SoftwareHandshake == shXONXOFF) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    }
    const uint32_t bits = BaudRateBits(line.BaudRate);
    const speed_t fixed = FixedRate(bits);
    ::cfsetispeed(&t, fixed != B0 ? fixed : B38400);
    ::cfsetospeed(&t, fixed != B0 ? fixed : B38400);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) RaiseErrno(errno);
    if (fixed == B0 && SetTerminalRate(fd, bits) != 0)
        Unsupported(name, std::to_string(bits) + " bit/s");
}

} // namespace

SerialLineSettings LineSettingsOf(const TBFCOMPortClientTransport& transport) {
    return {transport.BaudRate(), transport.ByteSize(),          transport.Parity(),
            transport.StopBits(), transport.HardwareHandshake(), transport.SoftwareHandshake()};
}

SerialLink::~SerialLink() {
    // The exclusive hold is given up before the close, and the stack's close step runs only after
    // the descriptor is closed.
    if (Descriptor() >= 0) ::ioctl(Descriptor(), TIOCNXCL);
    CloseDescriptor();
    if (closeStep_) closeStep_();
}

std::unique_ptr<SerialLink> OpenSerialDevice(const std::string& path, const std::string& name,
                                             const SerialLineSettings* line) {
    OpenDevice d;
    d.fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0) RaiseErrno(errno);
    // Another program on the same line would take the phone's bytes.
    if (::ioctl(d.fd, TIOCEXCL) != 0) RaiseErrno(errno);
    termios t{};
    if (::tcgetattr(d.fd, &t) != 0) RaiseErrno(errno);
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem status lines and CREAD enables the receiver. VMIN 1 with VTIME 0
    // lets a blocking read return as soon as one byte arrives.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (line)
        ApplyLine(d.fd, t, name, *line);
    else if (::tcsetattr(d.fd, TCSANOW, &t) != 0)
        RaiseErrno(errno);
    ::tcflush(d.fd, TCIOFLUSH);
    return std::make_unique<SerialLink>(d.Release(), name);
}

} // namespace tumoli::bluetooth
