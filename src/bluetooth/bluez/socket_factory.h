#pragma once
// Where this stack's Bluetooth sockets come from: the kernel's RFCOMM and
// L2CAP sockets, or whatever a test puts in their place (a socketpair with a
// scripted peer on its other end). Everything above it works on the
// descriptor it hands back and never asks which it is.
//
// Thread-safe; the factory in use can be swapped at any time and stays alive
// for the connects already using it.

#include "bluetooth/bluez/bd_address.h"

#include <memory>

namespace tumoli::bluez {

struct LinkOptions {
    bool Authenticate = false;
    bool Encrypt = false;
    // The adapter the link goes out from; all zero: the kernel picks one.
    TBFAddress Source{};
};

class SocketFactory {
public:
    virtual ~SocketFactory() = default;
    // 0 when Bluetooth sockets can be made here, else the errno that says why.
    virtual int Probe() = 0;
    // A non-blocking, close-on-exec stream socket to an RFCOMM channel (1..30)
    // whose connect has been started: connected or in progress. -1 and errno
    // when none could be made or the connect failed at once.
    virtual int ConnectRfcomm(const TBFAddress& device, uint8_t channel, LinkOptions options) = 0;
    // The same for a sequenced-packet socket to an L2CAP PSM, from the
    // adapter `source` (all zero: the kernel picks one).
    virtual int ConnectL2cap(const TBFAddress& device, uint16_t psm, const TBFAddress& source) = 0;
};

// The kernel's AF_BLUETOOTH sockets.
std::shared_ptr<SocketFactory> KernelSocketFactory();

std::shared_ptr<SocketFactory> CurrentSocketFactory();
void UseSocketFactory(std::shared_ptr<SocketFactory> factory);

// Waits until a socket from the factory has connected: 0, or the errno of
// the failure (ETIMEDOUT when timeoutMs passed first).
int WaitConnected(int fd, int timeoutMs);

} // namespace tumoli::bluez
