/*
 * Finds the RFCOMM channel for a Bluetooth transport. It tries the cached channel, then an
 * explicitly set port, then a service search on the device.
 */
#include "bluetooth/stack/discovery.h"
#include "bluetooth/transfer/link/stack_paths.h"

namespace tumoli::bluetooth {

uint32_t ResolveChannel(TBFAPI& api, TBFBluetoothClientTransport& transport) {
    if (transport.ResolvedChannel() != kNoChannel) return transport.ResolvedChannel();
    if (transport.Port() != kAnyPort) return transport.Port();
    const auto services = EnumServices(api, transport.Address(), false,
                                       transport.Radio() ? &*transport.Radio() : nullptr);
    if (!services) return 255;
    for (const TBFBluetoothService& s : *services)
        if (SameUUID(s.UUID, transport.ServiceUUID())) {
            // Only a match is cached; 255 is not, so a failed or matchless search runs again on
            // the next call.
            transport.SetResolvedChannel(s.Channel);
            return s.Channel;
        }
    return 255;
}

} // namespace tumoli::bluetooth
