/*
 * Maps each Bluetooth stack API value to the function that opens a client link through that stack.
 */
#include "bluetooth/transfer/link/link_drivers.h"

#include <array>

namespace tumoli::bluetooth {

const LinkDriver* LinkDriverOf(TBFBluetoothAPI api) {
    static constexpr std::array<LinkDriver, 4> kDrivers = {{
        {baBlueSoleil, &OpenBlueSoleilLink},
        {baWinSock, &OpenWinsockLink},
        {baWidComm, &OpenWidCommLink},
        {baToshiba, &OpenToshibaLink},
    }};
    // This is a linear search over four entries; a value not in the table yields null.
    for (const LinkDriver& d : kDrivers)
        if (d.Api == api) return &d;
    return nullptr;
}

} // namespace tumoli::bluetooth
