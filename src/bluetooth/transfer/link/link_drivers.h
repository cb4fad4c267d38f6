#pragma once
// The link-opening half of each stack's driver (the layer's half is in
// bluetooth/stack/stack_drivers.h): the connect path a radio's stack takes.

#include "bluetooth/transfer/link/stack_paths.h"

namespace tumoli::bluetooth {

struct LinkDriver {
    TBFBluetoothAPI Api;
    std::unique_ptr<ClientLink> (*Open)(TBFAPI& api, TBFCustomClient& client);
};

// Null for a value no stack has.
const LinkDriver* LinkDriverOf(TBFBluetoothAPI api);

} // namespace tumoli::bluetooth
