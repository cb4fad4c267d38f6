/*
 * Opens a client link for the client's transport. COM opens the numbered port's device path with
 * the client's line settings. IrDA and Bluetooth only check the transport and then throw, so
 * neither opens a link here.
 */
#include "bluetooth/transfer/client_paths.h"

#include "bluetooth/stack/conversions.h"
#include "bluetooth/transfer/com_port_table.h"
#include "bluetooth/transfer/serial_port.h"

namespace tumoli::bluetooth {
namespace {

// With no API layer, the error names the transport; otherwise the layer's CheckTransport is
// called.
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
        // Port 3 opens ComPortDevicePath(3) under the name COM3.
        return OpenSerialDevice(ComPortDevicePath(com.Port()), "COM" + std::to_string(com.Port()),
                                &line);
    }
    }
    // Reached for any transport value that no case handles.
    throw BFError("Unknown transport.");
}

std::unique_ptr<ClientLink> TBFClientPaths::OpenBluetooth(TBFCustomClient&) {
    CheckTransportOf(api_, atBluetooth);
    throw BFError("Bluetooth transport not available.");
}

} // namespace tumoli::bluetooth
