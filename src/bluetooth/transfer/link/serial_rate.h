#pragma once
// Bit rates of a terminal through the kernel's termios2 interface, which
// takes any rate (BOTHER), not only the fixed Bxxx table. Kept apart: its
// kernel header cannot share a file with <termios.h>.

#include <cstdint>

namespace tumoli::bluetooth {

// Sets input and output rate; the errno value on failure, else 0.
int SetTerminalRate(int fd, uint32_t bitsPerSecond);
// The output rate the terminal keeps; 0 when it cannot be read.
uint32_t TerminalRate(int fd);

} // namespace tumoli::bluetooth
