/*
 * Opens system bus connections and reads BlueZ replies into PropertyValue maps. ReadVariant turns
 * one variant into a bool, an int64_t or a string, and steps over any other type, which leaves the
 * value monostate. ReadProperties calls it for each entry of an a{sv} array, and ReadInterfaces
 * calls ReadProperties for each interface of an a{sa{sv}} array. BusConnection::ManagedObjects
 * walks the a{oa{sa{sv}}} reply of GetManagedObjects with ReadInterfaces, while Call and NameOwner
 * make blocking calls bounded by the time-out OpenSystem set. Each reader expects the message to
 * stand at the start of its container and leaves it just past that container.
 */
#include "bluetooth/bluez/bus_connection.h"

#include <systemd/sd-bus.h>

namespace tumoli::bluez {
namespace {

// The value of a variant whose contents have the given signature.
int ReadVariant(sd_bus_message* m, const char* contents, PropertyValue& out) {
    // Every later path exits this container, so the caller's position ends just after the variant
    // whether its value was read or skipped.
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
    if (r < 0) return r;
    const char type = contents[0];
    // Only a one-character signature is a basic type; a container such as "as" or "a{sv}" falls to
    // the skip below and leaves `out` as monostate.
    const bool single = contents[1] == 0;
    // One storage for every integer width: read_basic writes exactly the width of `type`, so each
    // case reads back the member of that same width.
    union {
        int b;
        uint8_t y;
        int16_t n;
        uint16_t q;
        int32_t i;
        uint32_t u;
        int64_t x;
        uint64_t t;
    } v{};
    const char* s = nullptr;
    r = 0;
    if (single) switch (type) {
        case 'b':
            // A D-Bus boolean arrives as a 4-byte int, and any non-zero value becomes true.
            r = sd_bus_message_read_basic(m, type, &v.b);
            if (r >= 0) out = v.b != 0;
            break;
        case 'y':
            r = sd_bus_message_read_basic(m, type, &v.y);
            if (r >= 0) out = int64_t{v.y};
            break;
        case 'n':
            r = sd_bus_message_read_basic(m, type, &v.n);
            if (r >= 0) out = int64_t{v.n};
            break;
        case 'q':
            r = sd_bus_message_read_basic(m, type, &v.q);
            if (r >= 0) out = int64_t{v.q};
            break;
        case 'i':
            r = sd_bus_message_read_basic(m, type, &v.i);
            if (r >= 0) out = int64_t{v.i};
            break;
        case 'u':
            r = sd_bus_message_read_basic(m, type, &v.u);
            if (r >= 0) out = int64_t{v.u};
            break;
        case 'x':
        case 't':
            // 'x' and 't' share the 8-byte member and are both stored as int64_t.
            r = sd_bus_message_read_basic(m, type, &v.x);
            if (r >= 0) out = v.x;
            break;
        case 's':
        case 'o':
            r = sd_bus_message_read_basic(m, type, &s);
            // A null string pointer is stored as an empty string.
            if (r >= 0) out = std::string(s ? s : "");
            break;
        default:
            // Other basic types, such as 'd' or 'g', are stepped over, so `out` stays monostate
            // and HasProperty reports the name as absent.
            r = sd_bus_message_skip(m, contents);
        }
    else
        r = sd_bus_message_skip(m, contents);
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

} // namespace

bool BoolProperty(const Properties& p, const std::string& name) {
    const auto it = p.find(name);
    // False both when the property is missing and when it holds another type.
    return it != p.end() && std::holds_alternative<bool>(it->second) && std::get<bool>(it->second);
}

int64_t IntProperty(const Properties& p, const std::string& name) {
    const auto it = p.find(name);
    // A missing or non-integer property reads as 0, so here it looks the same as a real 0.
    return it != p.end() && std::holds_alternative<int64_t>(it->second)
               ? std::get<int64_t>(it->second)
               : 0;
}

std::string StringProperty(const Properties& p, const std::string& name) {
    const auto it = p.find(name);
    return it != p.end() && std::holds_alternative<std::string>(it->second)
               ? std::get<std::string>(it->second)
               : std::string();
}

bool HasProperty(const Properties& p, const std::string& name) {
    const auto it = p.find(name);
    // A property whose type ReadVariant stepped over is stored as monostate and counts as absent
    // here.
    return it != p.end() && !std::holds_alternative<std::monostate>(it->second);
}

int ReadProperties(sd_bus_message* m, Properties& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    // enter_container returns 0 at the end of the array, which ends the loop with r == 0; a
    // negative value is an error and is returned below.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &name)) < 0) return r;
        const char* contents = nullptr;
        // Peeking gives the variant's inner signature, for example "u" for a uint32, which
        // ReadVariant needs in order to enter it.
        if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) return r;
        PropertyValue value;
        if ((r = ReadVariant(m, contents ? contents : "", value)) < 0) return r;
        // A repeated name overwrites the earlier value; entries already in `out` that the message
        // does not name are kept.
        out[name ? name : ""] = std::move(value);
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int ReadInterfaces(sd_bus_message* m, InterfaceMap& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &name)) < 0) return r;
        // out[name] creates the interface's map on first use, so the properties of a repeated
        // interface name merge into one map.
        if ((r = ReadProperties(m, out[name ? name : ""])) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Asks the bus daemon's GetNameOwner; any failure, including a name nobody owns, gives an empty
// string.
std::string NameOwner(sd_bus* bus, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string owner;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s",
                           name) >= 0) {
        const char* s = nullptr;
        if (sd_bus_message_read(reply, "s", &s) >= 0 && s) owner = s;
    }
    // Both cleanups run on success and on failure alike; the reply stays null when the call
    // failed.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return owner;
}

std::unique_ptr<BusConnection> BusConnection::OpenSystem(int callTimeoutMs) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    // sd-bus takes the time-out in microseconds, so the default 5000 ms becomes 5,000,000 µs.
    sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(callTimeoutMs) * 1000);
    return std::unique_ptr<BusConnection>(new BusConnection(bus));
}

BusConnection::~BusConnection() {
    // Flushes any queued outgoing messages before it closes and drops the connection.
    sd_bus_flush_close_unref(bus_);
}

std::optional<std::vector<ManagedObject>> BusConnection::ManagedObjects() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus_, kBluezService, "/", "org.freedesktop.DBus.ObjectManager",
                                     "GetManagedObjects", &error, &reply, "");
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    std::vector<ManagedObject> objects;
    // `ok` tracks every step, and a failure anywhere discards the whole list instead of returning
    // part of it.
    bool ok = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") >= 0;
    while (ok) {
        const int entered =
            sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}");
        // 0 means the array is exhausted, which counts as success; a negative value means a
        // malformed reply.
        if (entered <= 0) {
            ok = entered == 0;
            break;
        }
        const char* path = nullptr;
        ManagedObject object;
        ok = sd_bus_message_read_basic(reply, 'o', &path) >= 0 &&
             ReadInterfaces(reply, object.Interfaces) >= 0 &&
             sd_bus_message_exit_container(reply) >= 0;
        object.Path = path ? path : "";
        if (ok) objects.push_back(std::move(object));
    }
    sd_bus_message_unref(reply);
    if (!ok) return std::nullopt;
    return objects;
}

std::optional<std::string> BusConnection::Call(const std::string& path, const char* interface,
                                               const char* member,
                                               const std::string& objectArgument) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // An empty objectArgument sends no arguments; otherwise it is sent as a single 'o' argument,
    // for example an object path for UnregisterAgent.
    const int r = objectArgument.empty()
                      ? sd_bus_call_method(bus_, kBluezService, path.c_str(), interface, member,
                                           &error, nullptr, "")
                      : sd_bus_call_method(bus_, kBluezService, path.c_str(), interface, member,
                                           &error, nullptr, "o", objectArgument.c_str());
    std::optional<std::string> name;
    // A failure without an error name still reports one, so any non-empty result means the call
    // failed.
    if (r < 0) name = error.name ? error.name : "org.freedesktop.DBus.Error.Failed";
    sd_bus_error_free(&error);
    return name;
}

} // namespace tumoli::bluez
