#pragma once
// The system bus (sd-bus) as this stack uses it: a connection of its own per
// operation or per agent, method calls that give up after a time-out, and
// BlueZ's object tree read into plain maps.
//
// The bus is found the standard way: $DBUS_SYSTEM_BUS_ADDRESS when set,
// else the system bus socket. A connection is used by one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace tumoli::bluez {

inline constexpr const char* kBluezService = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kAgentManagerInterface = "org.bluez.AgentManager1";
inline constexpr const char* kAgentManagerPath = "/org/bluez";

// The property types BlueZ's adapters and devices use that we read:
// booleans, integers of any width, strings and object paths.
using PropertyValue = std::variant<std::monostate, bool, int64_t, std::string>;
using Properties = std::map<std::string, PropertyValue>;
using InterfaceMap = std::map<std::string, Properties>;

struct ManagedObject {
    std::string Path;
    InterfaceMap Interfaces;
};

bool BoolProperty(const Properties& p, const std::string& name);
int64_t IntProperty(const Properties& p, const std::string& name);
std::string StringProperty(const Properties& p, const std::string& name);
bool HasProperty(const Properties& p, const std::string& name);

// Readers for the message at its current position; negative errno on a
// message of another shape. Values of other types are stepped over.
int ReadProperties(sd_bus_message* m, Properties& out);   // a{sv}
int ReadInterfaces(sd_bus_message* m, InterfaceMap& out); // a{sa{sv}}

// The unique name of the connection that owns `name` on the bus; empty
// when nobody does.
std::string NameOwner(sd_bus* bus, const char* name);

class BusConnection {
public:
    // Nothing when there is no bus to connect to.
    static std::unique_ptr<BusConnection> OpenSystem(int callTimeoutMs = 5000);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    sd_bus* Get() const { return bus_; }

    // org.bluez's whole object tree; nothing when the call fails (no BlueZ).
    std::optional<std::vector<ManagedObject>> ManagedObjects();
    // A method of org.bluez taking no arguments or one object path
    // (`objectArgument` non-empty); nothing on success, else the D-Bus error name.
    std::optional<std::string> Call(const std::string& path, const char* interface,
                                    const char* member, const std::string& objectArgument = {});

private:
    explicit BusConnection(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_;
};

} // namespace tumoli::bluez
