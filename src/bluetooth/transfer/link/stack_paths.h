#pragma once
// The connect path of each Bluetooth stack: what is passed to the stack, in
// which order, what is relied on, and what is released on failure. Each
// gives an open link whose destructor runs the stack's close step; each
// link holds the stack gate (a StackUse of its own) until it is closed, so
// no stack is unloaded under it.
//
// Every wait is bounded by the client's ConnectTimeOut and keeps the
// calling thread's messages flowing. A connect that completes after its
// wait gave up is taken down again; nothing it reports into is freed early.

#include "bluetooth/stack/stack_set.h"
#include "bluetooth/transfer/link/custom_client.h"
#include "bluetooth/transfer/link/serial_port.h"

#include <cstdint>
#include <memory>

namespace tumoli::bluetooth {

// The RFCOMM channel for the transport: the cached one, else the set port,
// else the channel of the device's first service of the transport's class
// (cached); 255 when there is none.
uint32_t ResolveChannel(TBFAPI& api, TBFBluetoothClientTransport& transport);

std::unique_ptr<ClientLink> OpenBlueSoleilLink(TBFAPI& api, TBFCustomClient& client);
std::unique_ptr<ClientLink> OpenWinsockLink(TBFAPI& api, TBFCustomClient& client);
std::unique_ptr<ClientLink> OpenWidCommLink(TBFAPI& api, TBFCustomClient& client);
std::unique_ptr<ClientLink> OpenToshibaLink(TBFAPI& api, TBFCustomClient& client);

// A virtual COM port a stack connected: "COM" + number through the COM table,
// raw and exclusive, then the settle pause.
std::unique_ptr<SerialLink> OpenDevicePort(int number, TBFCustomClient& client);

} // namespace tumoli::bluetooth
