#pragma once
// The BlueZ stack's peers in the tests: a private system bus (a dbus-daemon
// with a configuration of ours, reached through DBUS_SYSTEM_BUS_ADDRESS) and
// a mock bluetoothd on it (python-dbusmock's bluez5 template, with what
// bluetoothd does beyond it in bluetoothd_template.py). Each is stopped by
// its process id with its object, and with the test process if it dies.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct sd_bus;

namespace tumoli::test {

// Runs the call on a thread of its own (as the program's send runs) while
// this thread keeps its message loop running: an authenticator made here
// answers PIN requests meanwhile. What the call throws is dropped.
void RunWhilePumping(const std::function<void()>& call, int timeoutMs = 90000);

class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;
    // "unix:path=...", empty when the bus did not start.
    const std::string& Address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

class MockBluetoothd {
public:
    explicit MockBluetoothd(const PrivateSystemBus& bus);
    ~MockBluetoothd();
    MockBluetoothd(const MockBluetoothd&) = delete;
    MockBluetoothd& operator=(const MockBluetoothd&) = delete;
    // org.bluez is owned on the bus.
    bool Running() const { return running_; }
    // Ends the mock as a crash of bluetoothd would.
    void Stop();

    // The mock's own calls; false (or empty) when a call failed.
    std::string AddAdapter(const std::string& name, const std::string& alias);
    bool SetPowered(const std::string& adapter, bool powered);
    bool AddPhone(const std::string& adapter, const std::string& address, const std::string& name,
                  uint32_t classOfDevice, bool paired, bool trusted);
    // Appears when the adapter next discovers.
    bool ExpectDevice(const std::string& adapter, const std::string& address,
                      const std::string& name, uint32_t classOfDevice);
    // A known device shows it is in reach when the adapter next discovers.
    bool ExpectInReach(const std::string& adapter, const std::string& address);
    // The known device was heard by another program's discovery already
    // (it has an RSSI) and shows nothing new during ours.
    bool HeardAlready(const std::string& adapter, const std::string& address);
    bool DevicePaired(const std::string& adapter, const std::string& address);
    bool Discovering(const std::string& adapter);

    struct Agent {
        std::string Owner, Path;
        bool AskedDefault = false, IsDefault = false;
        std::string Capability;
    };
    std::vector<Agent> Agents();
    // A pairing from the device's side, as when the kernel's link asks for
    // one: asks the default agent ("RequestPinCode", "RequestPasskey",
    // "RequestConfirmation:NNNNNN", "DisplayPinCode:CODE" or
    // "DisplayPasskey:NNNNNN"):
    // its answer, or "error:" and the D-Bus error name. Blocks; call it off
    // the thread that must answer.
    std::string AskAgent(const std::string& method, const std::string& adapter,
                         const std::string& address);
    // What the agent is asked when the device pairs (by default
    // "RequestPinCode").
    bool SetPairMethod(const std::string& address, const std::string& method);
    // Each answer an agent gave: "address method answer".
    std::vector<std::string> PinAnswers();
    // Each error an agent answered: "address method error-name".
    std::vector<std::string> AgentErrors();
    // BlueZ gives up on the request it put to an agent last (Cancel).
    bool CancelAgent();

private:
    std::string busAddress_;
    std::string log_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// Another program on the bus sending what only bluetoothd should: a
// device's InterfacesAdded and PropertiesChanged (a new RSSI), from its own
// connection.
class BluezImpostor {
public:
    explicit BluezImpostor(const PrivateSystemBus& bus);
    ~BluezImpostor();
    BluezImpostor(const BluezImpostor&) = delete;
    BluezImpostor& operator=(const BluezImpostor&) = delete;
    bool Connected() const { return bus_ != nullptr; }

    // The unique names of the connections on the bus now.
    std::vector<std::string> UniqueNames();
    // Both signals for the device, to every connection that listens or
    // (with `destination`) addressed to that one.
    bool SendDeviceSignals(const std::string& adapter, const std::string& address,
                           const std::string& destination = {});

private:
    sd_bus* bus_ = nullptr;
};

} // namespace tumoli::test
