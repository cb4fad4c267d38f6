#pragma once
// Carries an emulated RFCOMM link: bytes between the PC's end (the
// pseudo-terminal of a virtual COM port, or the socket stack's end of a
// socket pair) and the connection to the link's target, forwarded as soon
// as they arrive, on a thread of the bridge's own.
//
// Nothing the phone sent is lost behind its close: when the target ends
// the connection, the bridge first hands everything on and, for a
// pseudo-terminal, waits until the program has read it (closing a master
// discards what the port still holds), and only then hangs the port up.
// Stopping the bridge first passes on what the PC wrote.
//
// Link faults of the world play here: a stall stops every byte after the
// phone has received its share; a drop breaks the link off there.

#include "bluetooth/emulator/pseudo_terminal.h"
#include "bluetooth/emulator/world.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace tumoli::emulator {

class LinkBridge {
public:
    // Takes both ends (closing them in every case); nothing when no thread
    // can be started.
    static std::unique_ptr<LinkBridge> Start(std::unique_ptr<PseudoTerminal> port, int remote,
                                             const LinkFault& fault);
    static std::unique_ptr<LinkBridge> Start(int localSocket, int remote, const LinkFault& fault);
    // Stops the bridge.
    ~LinkBridge();
    LinkBridge(const LinkBridge&) = delete;
    LinkBridge& operator=(const LinkBridge&) = delete;

    // Passes on what the PC has written (for a moment at most), closes both
    // ends and waits for the thread. Safe to call more than once.
    void Stop();
    // The link is up: neither end has gone and it has not broken off.
    bool Up() const { return up_; }

private:
    LinkBridge(std::unique_ptr<PseudoTerminal> port, int local, int remote, const LinkFault& fault);
    static std::unique_ptr<LinkBridge> Launch(std::unique_ptr<LinkBridge> bridge);
    void Run();
    void BreakOff();
    void CloseAll();

    std::unique_ptr<PseudoTerminal> port_; // or nothing: local_ is a socket
    int local_;
    int remote_;
    int wake_;
    const LinkFault fault_;
    std::atomic<bool> up_{true};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace tumoli::emulator
