#pragma once
// A virtual COM port of an emulated stack: the name "COMn" published in the
// COM folder (platform/com_port_folder.h) as a link to the pseudo-terminal
// that stands for the port, and, while an RFCOMM link is attached, the
// bridge that carries it.
//
// A name is taken by creating its link, which fails when another port
// (of this process or another) holds it; a link whose device is gone is
// taken over. The port removes its link when it ends, unless the name
// has been taken over meanwhile.

#include "bluetooth/emulator/link_bridge.h"
#include "bluetooth/emulator/pseudo_terminal.h"

#include <memory>
#include <mutex>
#include <string>

namespace tumoli::emulator {

class VirtualComPort {
public:
    // COM number (1..255), or with exact false the first free one from
    // number up. Nothing, with the reason in error, when the name is taken
    // or no terminal or folder can be made.
    static std::unique_ptr<VirtualComPort> Publish(int number, bool exact, std::string& error);
    // Detaches the link and removes the name.
    ~VirtualComPort();
    VirtualComPort(const VirtualComPort&) = delete;
    VirtualComPort& operator=(const VirtualComPort&) = delete;

    int Number() const { return number_; }
    // Bridges the port to the link's connection (taking remote in every
    // case); a port whose terminal hung up with its last link gets a new
    // one first. False when the bridge cannot start.
    bool Attach(int remote, const LinkFault& fault);
    // Stops the link's bridge (what the PC wrote still reaches the phone).
    void Detach();
    // A link is attached and up.
    bool Connected() const;

private:
    VirtualComPort(int number, std::string linkPath, std::unique_ptr<PseudoTerminal> terminal)
        : number_(number), linkPath_(std::move(linkPath)), terminal_(std::move(terminal)) {}

    const int number_;
    const std::string linkPath_;
    mutable std::mutex mutex_;
    std::unique_ptr<PseudoTerminal> terminal_; // idle: no link attached
    std::string devicePath_;                   // where the name points now
    std::unique_ptr<LinkBridge> bridge_;
};

} // namespace tumoli::emulator
