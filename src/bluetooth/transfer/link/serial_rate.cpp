#include "bluetooth/transfer/link/serial_rate.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace tumoli::bluetooth {

int SetTerminalRate(int fd, uint32_t bitsPerSecond) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = bitsPerSecond;
    t.c_ospeed = bitsPerSecond;
    if (::ioctl(fd, TCSETS2, &t) != 0) return errno;
    // A driver may round or refuse quietly: the rate must be what was asked.
    termios2 check{};
    if (::ioctl(fd, TCGETS2, &check) != 0) return errno;
    return check.c_ospeed == bitsPerSecond ? 0 : EINVAL;
}

uint32_t TerminalRate(int fd) {
    termios2 t{};
    return ::ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}

} // namespace tumoli::bluetooth
