#pragma once
// A pseudo-terminal in raw mode, the device behind an emulated virtual COM
// port. Besides the master end that a bridge drives, it keeps a descriptor
// of its own on the slave end for as long as it lives: the terminal then
// never hangs up while the program has its port closed (between the
// stack's connect and the program's open), and it can tell whether the
// program has read everything written to it.

#include <memory>
#include <string>

namespace tumoli::emulator {

class PseudoTerminal {
public:
    // Nothing, with the reason in error, when no terminal can be made.
    static std::unique_ptr<PseudoTerminal> Open(std::string& error);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int Master() const { return master_; }
    // The device the program opens ("/dev/pts/N").
    const std::string& SlavePath() const { return path_; }
    // True when bytes written to the master wait unread on the port
    // (including those the kernel has not passed to the line discipline yet).
    bool HasUnread() const;
    // Closes both ends: the port hangs up (reads give 0, writes fail), and
    // whatever it still held is gone.
    void HangUp();

private:
    PseudoTerminal(int master, int slave, std::string path)
        : master_(master), slave_(slave), path_(std::move(path)) {}
    int master_;
    int slave_;
    std::string path_;
};

} // namespace tumoli::emulator
