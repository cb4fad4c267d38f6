#pragma once
// The program's open steps for each transport: Bluetooth through the stack
// that drives the transport's radio, IrDA (no such sockets on this system:
// reported unavailable), and a COM port through the COM table.

#include "bluetooth/stack/stack_set.h"
#include "bluetooth/transfer/link/custom_client.h"

namespace tumoli::bluetooth {

class TBFClientPaths : public ClientPaths {
public:
    // Without the stack layer only COM ports can be opened.
    explicit TBFClientPaths(TBFAPI* api) : api_(api) {}
    std::unique_ptr<ClientLink> OpenLink(TBFCustomClient& client) override;

private:
    std::unique_ptr<ClientLink> OpenBluetooth(TBFCustomClient& client);
    TBFAPI* api_;
};

} // namespace tumoli::bluetooth
