#include "bluetooth/transfer/link/client_paths.h"

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/transfer/link/com_port_table.h"
#include "bluetooth/transfer/link/link_drivers.h"
#include "bluetooth/transfer/link/serial_port.h"
#include "bluetooth/transfer/link/stack_paths.h"

namespace tumoli::bluetooth {
namespace {

void CheckTransportOf(TBFAPI* api, TBFAPITransport transport) {
    if (api)
        api->CheckTransport(transport);
    else
        throw BFError(TransportName(transport) + " transport not available.");
}

} // namespace

std::unique_ptr<ClientLink> TBFClientPaths::OpenLink(TBFCustomClient& client) {
    switch (client.Transport()) {
    case atBluetooth:
        return OpenBluetooth(client);
    case atIrDA:
        CheckTransportOf(api_, atIrDA);
        // A layer that offered IrDA would have found its sockets; none exist here.
        throw BFError("IrDA transport not available.");
    case atCOM: {
        const TBFCOMPortClientTransport& com = client.COMPortTransport();
        const SerialLineSettings line = LineSettingsOf(com);
        return OpenSerialDevice(ComPortDevicePath(com.Port()), "COM" + std::to_string(com.Port()),
                                &line);
    }
    }
    throw BFError("Unknown transport.");
}

std::unique_ptr<ClientLink> TBFClientPaths::OpenBluetooth(TBFCustomClient& client) {
    CheckTransportOf(api_, atBluetooth);
    TBFAPI& api = *api_;
    StackUse use(api);
    TBFBluetoothClientTransport& t = client.BluetoothTransport();
    if (!t.Radio()) {
        const auto first = FirstRadio(api);
        if (!first) throw BFError("Radio module required");
        t.SetRadio(&*first);
    }
    // Each path calls its own stack: a radio whose stack is not loaded (gone
    // since it was listed) has nothing behind it.
    if (!api.BluetoothAPIs().Contains(t.Radio()->API)) throw BFError("Radio module required");
    if (const LinkDriver* driver = LinkDriverOf(t.Radio()->API)) return driver->Open(api, client);
    throw BFError("Bluetooth transport not available.");
}

} // namespace tumoli::bluetooth
