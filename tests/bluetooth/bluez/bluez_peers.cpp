/*
 * Test helpers that run a private D-Bus system bus daemon, start a python-dbusmock BlueZ template
 * on it, and speak to BlueZ's name from outside. PrivateSystemBus must come up first:
 * MockBluetoothd and BluezImpostor take its address, and each is inert when that address is empty.
 * Each mock method opens a fresh connection, calls the mock's own interface or reads a property,
 * and reports any failure as false, empty or zero. Child processes get SIGTERM when the test
 * process dies and are reaped with SIGTERM, then SIGKILL after 5 s. RunWhilePumping lets a
 * blocking call run on a thread while the calling thread keeps pumping.
 */
#include "bluez_peers.h"

#include "bluetooth/bluez/bus_connection.h"
#include "support/peers.h"
#include "support/pump.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

// Spawn copies the test process's own environment from here, after any extra entries it is given.
extern char** environ;

namespace tumoli::test {
namespace {

// Deleter for the Bus handle: pending messages are flushed before the connection is closed and
// released.
struct BusCloser {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

// Opens a client connection to the bus at `address`, or returns null if any step fails.
Bus Connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Ownership is taken at once, so every later failure frees the half-made connection when the
    // null is returned.
    Bus owned(bus);
    // Setting bus-client mode makes the connection greet the daemon, so it gets a unique name and
    // can call named services.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        return nullptr;
    // Method calls time out after 30 s, given in microseconds (30 × 1,000,000).
    sd_bus_set_method_call_timeout(bus, 30 * 1000000ull);
    return owned;
}

// Starts a program that ends with the test process, its output into `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& log) {
    // Extra entries are placed ahead of the inherited ones.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    // The argument and environment arrays are built before fork, so the child does no allocation
    // between fork and execve. The pointers stay valid because `argv` and `env` outlive the exec.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The parent's pid is taken before fork so the child can check whether it was orphaned before
    // its death signal was armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // In the child the death signal is set first. If the parent has already changed, the signal
    // would never come, so the child leaves with 127. The same code is used when execve fails.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        // Output and errors both go to `log`, opened for appending. If it cannot be opened, the
        // child keeps the outputs it inherited.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // A failed fork returns -1, which Reap ignores.
    return pid;
}

// Stops a spawned process and waits for it. pid is set to -1 afterwards, so a second call, as from
// Stop and then the destructor, does nothing.
void Reap(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // The child gets 5000 ms to exit on SIGTERM. After that it is killed outright and waited for
    // without a time limit.
    if (!PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 5000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
}

// The mock's extra control methods live on this interface, at path "/" of the org.bluez name.
constexpr const char* kMock = "org.bluez.Mock";

// Calls a method of the mock's own interface: whether it answered without
// an error.
template <class... Args>
bool CallMock(const std::string& busAddress, const char* method, const char* signature,
              Args... args) {
    // A new connection is opened per call and the reply is dropped. The arguments go to sd-bus as
    // they are, so they must match `signature`, with booleans passed as int 1 or 0.
    const Bus bus = Connect(busAddress);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const bool ok = bus && sd_bus_call_method(bus.get(), "org.bluez", "/", kMock, method, &error,
                                              nullptr, signature, args...) >= 0;
    sd_bus_error_free(&error);
    return ok;
}

} // namespace

// The call runs on its own thread while this thread pumps until it finishes or timeoutMs passes.
// The join still waits for the call, so the timeout bounds only the pumping. Exceptions are
// swallowed.
void RunWhilePumping(const std::function<void()>& call, int timeoutMs) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        try {
            call();
        } catch (const std::exception&) {
            // The caller sees what the call did, not what it threw.
        }
        done = true;
    });
    PumpUntil([&] { return done.load(); }, timeoutMs);
    t.join();
}

// If mkdtemp fails, dir_ and address_ stay empty and nothing is started.
PrivateSystemBus::PrivateSystemBus() {
    char tmpl[] = "/tmp/tumoli-bus-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const std::string socket = dir_ + "/system_bus_socket";
    // The config makes a system-type bus on a socket in the temporary directory, with EXTERNAL
    // authentication and a policy letting any user own any name and send or receive every message
    // type. This lets the mock own org.bluez here.
    WriteFile(dir_ + "/bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>system</type>\n"
              "  <listen>unix:path=" +
                  socket +
                  "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow user=\"*\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "    <allow send_type=\"method_call\"/>\n"
                  "    <allow send_type=\"signal\"/>\n"
                  "    <allow send_type=\"method_return\"/>\n"
                  "    <allow send_type=\"error\"/>\n"
                  "    <allow receive_type=\"method_call\"/>\n"
                  "    <allow receive_type=\"signal\"/>\n"
                  "    <allow receive_type=\"method_return\"/>\n"
                  "    <allow receive_type=\"error\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
    const std::string daemon = FindProgram("dbus-daemon");
    if (daemon.empty()) return;
    // --nofork keeps the daemon as the spawned process itself, so the pid Reap signals is the
    // daemon's.
    pid_ = Spawn({daemon, "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"}, {},
                 dir_ + "/bus.log");
    const std::string address = "unix:path=" + socket;
    // address_ is set only once a connection succeeds within 10 s. An empty Address() therefore
    // also covers a missing dbus-daemon or a daemon that never listened.
    if (PumpUntil([&] { return Connect(address) != nullptr; }, 10000)) address_ = address;
}

PrivateSystemBus::~PrivateSystemBus() {
    Reap(pid_);
    // The shell's rm -rf removes the socket, config and log together with the directory.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

// With no bus address nothing is spawned.
MockBluetoothd::MockBluetoothd(const PrivateSystemBus& bus) : busAddress_(bus.Address()) {
    if (busAddress_.empty()) return;
    char tmpl[] = "/tmp/tumoli-bluetoothd-XXXXXX";
    // mkstemp only reserves a unique log name. The descriptor is closed, and the child reopens the
    // path for appending.
    const int fd = ::mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    log_ = tmpl;
    // DBUS_SYSTEM_BUS_ADDRESS points dbusmock's --system mode at the private bus rather than the
    // machine's.
    pid_ = Spawn({DBUSMOCK_PYTHON, "-m", "dbusmock", "--system", "--template", BLUETOOTHD_TEMPLATE},
                 {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_}, log_);
    const Bus test = Connect(busAddress_);
    // running_ becomes true only once some connection owns org.bluez, waited for up to 20 s.
    running_ = test &&
               PumpUntil([&] { return !bluez::NameOwner(test.get(), "org.bluez").empty(); }, 20000);
}

MockBluetoothd::~MockBluetoothd() {
    Stop();
    if (!log_.empty()) ::unlink(log_.c_str());
}

void MockBluetoothd::Stop() {
    Reap(pid_);
    running_ = false;
}

// Returns the object path the mock reports for the new adapter, or an empty string on any failure.
std::string MockBluetoothd::AddAdapter(const std::string& name, const std::string& alias) {
    const Bus bus = Connect(busAddress_);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string path;
    if (bus && sd_bus_call_method(bus.get(), "org.bluez", "/", kMock, "AddAdapter", &error, &reply,
                                  "ss", name.c_str(), alias.c_str()) >= 0) {
        const char* p = nullptr;
        if (sd_bus_message_read(reply, "s", &p) >= 0 && p) path = p;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return path;
}

bool MockBluetoothd::SetPowered(const std::string& adapter, bool powered) {
    const Bus bus = Connect(busAddress_);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Uses dbusmock's generic UpdateProperties on the adapter's path, with a one-entry property
    // map setting Powered. `adapter` is the short name such as hci0.
    const bool ok =
        bus &&
        sd_bus_call_method(bus.get(), "org.bluez", ("/org/bluez/" + adapter).c_str(),
                           "org.freedesktop.DBus.Mock", "UpdateProperties", &error, nullptr,
                           "sa{sv}", "org.bluez.Adapter1", 1, "Powered", "b", powered ? 1 : 0) >= 0;
    sd_bus_error_free(&error);
    return ok;
}

bool MockBluetoothd::AddPhone(const std::string& adapter, const std::string& address,
                              const std::string& name, uint32_t classOfDevice, bool paired,
                              bool trusted) {
    return CallMock(busAddress_, "AddPhone", "sssubb", adapter.c_str(), address.c_str(),
                    name.c_str(), classOfDevice, paired ? 1 : 0, trusted ? 1 : 0);
}

bool MockBluetoothd::ExpectDevice(const std::string& adapter, const std::string& address,
                                  const std::string& name, uint32_t classOfDevice) {
    return CallMock(busAddress_, "ExpectDevice", "sssu", adapter.c_str(), address.c_str(),
                    name.c_str(), classOfDevice);
}

bool MockBluetoothd::ExpectInReach(const std::string& adapter, const std::string& address) {
    return CallMock(busAddress_, "ExpectInReach", "ss", adapter.c_str(), address.c_str());
}

bool MockBluetoothd::HeardAlready(const std::string& adapter, const std::string& address) {
    return CallMock(busAddress_, "HeardAlready", "ss", adapter.c_str(), address.c_str());
}

// The device path is built as BlueZ names it, with the address's colons turned into underscores.
// Any failure leaves `paired` at 0 and reads as not paired.
bool MockBluetoothd::DevicePaired(const std::string& adapter, const std::string& address) {
    const Bus bus = Connect(busAddress_);
    std::string path = "/org/bluez/" + adapter + "/dev_" + address;
    for (char& c : path)
        if (c == ':') c = '_';
    int paired = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (bus)
        sd_bus_get_property_trivial(bus.get(), "org.bluez", path.c_str(), "org.bluez.Device1",
                                    "Paired", &error, 'b', &paired);
    sd_bus_error_free(&error);
    return paired != 0;
}

bool MockBluetoothd::Discovering(const std::string& adapter) {
    const Bus bus = Connect(busAddress_);
    int discovering = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (bus)
        sd_bus_get_property_trivial(bus.get(), "org.bluez", ("/org/bluez/" + adapter).c_str(),
                                    "org.bluez.Adapter1", "Discovering", &error, 'b', &discovering);
    sd_bus_error_free(&error);
    // As with DevicePaired, a missing bus or adapter reads as not discovering.
    return discovering != 0;
}

std::vector<MockBluetoothd::Agent> MockBluetoothd::Agents() {
    std::vector<Agent> agents;
    const Bus bus = Connect(busAddress_);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (bus &&
        sd_bus_call_method(bus.get(), "org.bluez", "/", kMock, "Agents", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(ssbbs)") >= 0) {
        const char *owner = nullptr, *path = nullptr, *capability = nullptr;
        int asked = 0, isDefault = 0;
        // Each entry is (owner, path, asked, default, capability). The read returns 0 at the end
        // of the array, which ends the loop.
        while (sd_bus_message_read(reply, "(ssbbs)", &owner, &path, &asked, &isDefault,
                                   &capability) > 0)
            agents.push_back({owner, path, asked != 0, isDefault != 0, capability});
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return agents;
}

bool MockBluetoothd::SetPairMethod(const std::string& address, const std::string& method) {
    return CallMock(busAddress_, "SetPairMethod", "ss", address.c_str(), method.c_str());
}

namespace {

// A list of three texts the mock keeps, each joined by spaces.
std::vector<std::string> ReadTriples(const std::string& busAddress, const char* method) {
    std::vector<std::string> triples;
    const Bus bus = Connect(busAddress);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (bus &&
        sd_bus_call_method(bus.get(), "org.bluez", "/", kMock, method, &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(sss)") >= 0) {
        const char *a = nullptr, *b = nullptr, *c = nullptr;
        while (sd_bus_message_read(reply, "(sss)", &a, &b, &c) > 0)
            triples.push_back(std::string(a) + " " + b + " " + c);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return triples;
}

} // namespace

std::vector<std::string> MockBluetoothd::PinAnswers() {
    return ReadTriples(busAddress_, "PinAnswers");
}

std::vector<std::string> MockBluetoothd::AgentErrors() {
    return ReadTriples(busAddress_, "AgentErrors");
}

bool MockBluetoothd::CancelAgent() {
    return CallMock(busAddress_, "CancelAgent", "");
}

// Returns the mock's answer string. A failure gives "error:" followed by the D-Bus error name,
// "error:?" when the error has none, or "error:no bus" when no connection could be made.
std::string MockBluetoothd::AskAgent(const std::string& method, const std::string& adapter,
                                     const std::string& address) {
    const Bus bus = Connect(busAddress_);
    if (!bus) return "error:no bus";
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string answer;
    if (sd_bus_call_method(bus.get(), "org.bluez", "/", kMock, "AskAgent", &error, &reply, "sss",
                           method.c_str(), adapter.c_str(), address.c_str()) >= 0) {
        const char* s = nullptr;
        if (sd_bus_message_read(reply, "s", &s) >= 0 && s) answer = s;
    } else {
        answer = std::string("error:") + (error.name ? error.name : "?");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return answer;
}

// A separate connection of its own that does not own org.bluez. The handle is released from the
// Bus wrapper, so the destructor closes it by hand. It stays null when the connection fails.
BluezImpostor::BluezImpostor(const PrivateSystemBus& bus)
    : bus_(Connect(bus.Address()).release()) {}

BluezImpostor::~BluezImpostor() {
    sd_bus_flush_close_unref(bus_);
}

// ListNames gives both well-known and unique names, and only the unique ones, starting with ':',
// are kept. Each string and then the array are freed, since the read hands them to the caller.
std::vector<std::string> BluezImpostor::UniqueNames() {
    std::vector<std::string> names;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char** list = nullptr;
    if (bus_ &&
        sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListNames", &error, &reply, "") >= 0 &&
        sd_bus_message_read_strv(reply, &list) >= 0 && list) {
        for (char** n = list; *n; ++n) {
            if (**n == ':') names.emplace_back(*n);
            std::free(*n);
        }
        std::free(list);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return names;
}

// Sends, from a connection that is not org.bluez's owner, the two signals that announce a device
// with an RSSI of -40. They are addressed to `destination` when one is given, and broadcast
// otherwise.
bool BluezImpostor::SendDeviceSignals(const std::string& adapter, const std::string& address,
                                      const std::string& destination) {
    if (!bus_) return false;
    std::string path = "/org/bluez/" + adapter + "/dev_" + address;
    std::replace(path.begin(), path.end(), ':', '_');
    // Sets the destination and sends only if building succeeded. The message is released on every
    // path, and the result tells whether it went out.
    const auto send = [&](sd_bus_message* m, int built) {
        if (built >= 0 && !destination.empty())
            built = sd_bus_message_set_destination(m, destination.c_str());
        if (built >= 0) built = sd_bus_send(bus_, m, nullptr);
        sd_bus_message_unref(m);
        return built >= 0;
    };
    sd_bus_message* added = nullptr;
    // InterfacesAdded on "/" carries one interface, Device1, with two properties: Address and an
    // RSSI of -40.
    int r = sd_bus_message_new_signal(bus_, &added, "/", "org.freedesktop.DBus.ObjectManager",
                                      "InterfacesAdded");
    if (r >= 0)
        r = sd_bus_message_append(added, "oa{sa{sv}}", path.c_str(), 1, "org.bluez.Device1", 2,
                                  "Address", "s", address.c_str(), "RSSI", "n", int16_t{-40});
    const bool addedSent = send(added, r);
    sd_bus_message* changed = nullptr;
    // PropertiesChanged on the device's own path repeats the RSSI, with an empty list of
    // invalidated names.
    r = sd_bus_message_new_signal(bus_, &changed, path.c_str(), "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged");
    if (r >= 0)
        r = sd_bus_message_append(changed, "sa{sv}as", "org.bluez.Device1", 1, "RSSI", "n",
                                  int16_t{-40}, 0);
    // True only when both signals were sent and the flush pushed them out before returning. The
    // first send's result is taken beforehand, so both are always attempted.
    return send(changed, r) && addedSent && sd_bus_flush(bus_) >= 0;
}

} // namespace tumoli::test
