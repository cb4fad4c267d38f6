// Built only into the tests' copy of the BlueZ stack's "ws2_32.so": lets a
// test put its own sockets behind the stack's socket factory, since this
// kernel has no AF_BLUETOOTH. The test hands over two plain functions that
// make a connected (or connecting) non-blocking descriptor, typically one
// end of a socketpair with a phone or a scripted SDP server on the other.

#include "bluetooth/bluez/socket_factory.h"

#include <cerrno>

namespace {

using Connect = int (*)(void* context, const uint8_t device[6], uint16_t port);

class TestSockets : public tumoli::bluez::SocketFactory {
public:
    TestSockets(Connect rfcomm, Connect l2cap, void* context)
        : rfcomm_(rfcomm), l2cap_(l2cap), context_(context) {}
    int Probe() override { return 0; }
    int ConnectRfcomm(const tumoli::bluez::TBFAddress& device, uint8_t channel,
                      tumoli::bluez::LinkOptions) override {
        return Call(rfcomm_, device, channel);
    }
    int ConnectL2cap(const tumoli::bluez::TBFAddress& device, uint16_t psm,
                     const tumoli::bluez::TBFAddress&) override {
        return Call(l2cap_, device, psm);
    }

private:
    int Call(Connect fn, const tumoli::bluez::TBFAddress& device, uint16_t port) {
        if (!fn) {
            errno = ECONNREFUSED;
            return -1;
        }
        return fn(context_, device.data(), port);
    }
    Connect rfcomm_, l2cap_;
    void* context_;
};

} // namespace

// Both null: the kernel's sockets again.
extern "C" void TumoliBluezUseTestSockets(Connect rfcomm, Connect l2cap, void* context) {
    if (!rfcomm && !l2cap)
        tumoli::bluez::UseSocketFactory(nullptr);
    else
        tumoli::bluez::UseSocketFactory(std::make_shared<TestSockets>(rfcomm, l2cap, context));
}
