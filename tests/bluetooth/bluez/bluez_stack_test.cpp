// The BlueZ stack pair as the program meets it: loaded from the program's
// stacks/ folder, against a mock bluetoothd (python-dbusmock's bluez5
// template) on a private system bus. The scan tool lists the adapter's
// devices; a fresh inquiry finds a device that appears while discovering;
// the authenticator's agent answers the PIN for the target device only;
// without BlueZ on the bus the computer has no stack.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/pin_answer.h"
#include "bluetooth/stack/stack_set.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/transfer/obex/object_push_client.h"
#include "bluetooth/workers/bluetooth_layer.h"
#include "bluez_peers.h"
#include "platform/dynamic_library.h"
#include "records/file_lists.h"
#include "seam_sockets.h"
#include "support/pump.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace tumoli::bluetooth;
using namespace tumoli::test;

namespace {

constexpr const char* kPhone = "00:1A:2B:3C:4D:5E";
constexpr const char* kOtherPhone = "00:23:45:67:89:AB";

// An environment variable set (or, with nullptr, removed) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_.empty() ? ::unsetenv(name_) : ::setenv(name_, old_.c_str(), 1); }

private:
    const char* name_;
    std::string old_;
};

struct ToolRun {
    bool Ended = false; // false: it was still running at the time-out
    int Status = -1;
    std::string Out; // standard output and error
};

// Runs the scan tool with these variables set (an empty value removes one),
// stopped by its process id when it overruns.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env,
                int timeoutMs = 20000) {
    ToolRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (std::none_of(env.begin(), env.end(),
                         [&](const auto& kv) { return v.rfind(kv.first + "=", 0) == 0; }))
            vars.push_back(v);
    }
    for (const auto& [k, v] : env)
        if (!v.empty()) vars.push_back(k + "=" + v);
    std::vector<std::string> argv{TUMOLI_BT_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : vars)
        e.push_back(s.data());
    e.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.Out.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (!PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 2000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    run.Ended = true;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// The scan's device lines.
std::vector<std::string> DeviceLines(const std::string& text) {
    std::vector<std::string> devices;
    for (const auto& line : Lines(text))
        if (line.rfind("device ", 0) == 0) devices.push_back(line);
    return devices;
}

// A private system bus with a mock bluetoothd that has one powered adapter,
// hci0 "书房电脑" (00:01:02:03:04:05, a laptop), and two known phones.
struct MockBluez {
    PrivateSystemBus bus;
    MockBluetoothd bluetoothd{bus};
    MockBluez() {
        if (!bluetoothd.Running()) return;
        ok = !bluetoothd.AddAdapter("hci0", "书房电脑").empty() &&
             bluetoothd.AddPhone("hci0", kPhone, "诺基亚 N73", 0x5A020C, true, false) &&
             bluetoothd.AddPhone("hci0", kOtherPhone, "K750i", 0x5A0204, false, true);
    }
    bool ok = false;
};

// The program's stacks/ folder as an ordinary start finds it.
std::vector<std::string> ProgramStacks() {
    const ScopedEnv plain("KEST_STACK_PATH", nullptr);
    return tumoli::platform::StackSearchPath(PROGRAM_DIR);
}

// Every link refused behind the socket seam: this kernel has no
// AF_BLUETOOTH, and the stack bonds before it links.
int RefuseLink(void*, const uint8_t[6], uint16_t) {
    errno = ECONNREFUSED;
    return -1;
}

// The link a send makes to the device's Object Push channel (given, so no
// service search), from a thread of its own while this one answers the
// agent.
void Link(TBFAPI& api, const std::string& address) {
    RunWhilePumping([&] {
        TBFClientPaths paths(&api);
        TBFObjectPushClient client(paths);
        client.BluetoothTransport().SetAddress(address);
        client.BluetoothTransport().SetPort(9);
        client.Open();
        client.Close();
    });
}

// The scan tool on the program's stacks and the bus at that address, with
// a short inquiry.
ToolRun ScanOn(const std::string& busAddress, const std::vector<std::string>& args,
               int timeoutMs = 20000) {
    return RunTool(args,
                   {{"KEST_STACK_PATH", ""},
                    {"KEST_BLUEZ_INQUIRY_MS", "400"},
                    {"DBUS_SYSTEM_BUS_ADDRESS", busAddress}},
                   timeoutMs);
}

} // namespace

TEST(BluezStack, ScanListsTheAdaptersKnownDevicesWithNamesAndClasses) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    const ToolRun run = ScanOn(mock.bus.Address(), {"scan", "--cache", "--no-services"});
    ASSERT_TRUE(run.Ended) << run.Out;
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_EQ(Lines(run.Out),
              (std::vector<std::string>{
                  "stacks microsoft",
                  "radio (00:01:02:03:04:05) microsoft class=0x00010C manufacturer=0 "
                  "subversion=0 name=书房电脑",
                  "device (00:1A:2B:3C:4D:5E) class=0x5A020C paired=1 remembered=1 connected=0 "
                  "name=诺基亚 N73",
                  "device (00:23:45:67:89:AB) class=0x5A0204 paired=0 remembered=1 connected=0 "
                  "name=K750i",
              }));
}

// A fresh inquiry lists the devices that answered while the adapter
// discovered: a new one that appeared, a known one that showed it is in
// reach, and one that another program's discovery heard before ours began
// (BlueZ tells of it no more while it stays in reach); not a known one that
// stayed silent. Discovery is stopped after.
TEST(BluezStack, AFreshInquiryFindsTheDevicesThatAnswer) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    ASSERT_TRUE(mock.bluetoothd.ExpectDevice("hci0", "00:0E:07:11:22:33", "W800i", 0x5A0204));
    ASSERT_TRUE(mock.bluetoothd.ExpectInReach("hci0", kPhone));
    ASSERT_TRUE(
        mock.bluetoothd.AddPhone("hci0", "00:16:B8:12:34:56", "K750c", 0x5A0204, false, false));
    ASSERT_TRUE(mock.bluetoothd.HeardAlready("hci0", "00:16:B8:12:34:56"));
    const ToolRun run = ScanOn(mock.bus.Address(), {"scan", "--no-services"});
    ASSERT_TRUE(run.Ended) << run.Out;
    EXPECT_EQ(run.Status, 0) << run.Out;
    const std::vector<std::string> devices = DeviceLines(run.Out);
    EXPECT_EQ(devices, (std::vector<std::string>{
                           "device (00:0E:07:11:22:33) class=0x5A0204 paired=0 remembered=0 "
                           "connected=0 name=W800i",
                           "device (00:1A:2B:3C:4D:5E) class=0x5A020C paired=1 remembered=1 "
                           "connected=0 name=诺基亚 N73",
                           "device (00:16:B8:12:34:56) class=0x5A0204 paired=0 remembered=0 "
                           "connected=0 name=K750c",
                       }))
        << run.Out;
    EXPECT_FALSE(mock.bluetoothd.Discovering("hci0"));
}

// A device whose name is far longer than the stack's records hold (any
// program on the computer may set an alias) is listed under the name cut
// to whole characters, and the devices after it are listed too.
TEST(BluezStack, AVeryLongDeviceNameIsCutAndTheListGoesOn) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    std::string alias;
    for (int i = 0; i < 2500; ++i)
        alias += "长名";
    ASSERT_TRUE(
        mock.bluetoothd.AddPhone("hci0", "00:0A:0B:0C:0D:0E", alias, 0x5A020C, false, false));
    const ToolRun run = ScanOn(mock.bus.Address(), {"scan", "--cache", "--no-services"});
    ASSERT_TRUE(run.Ended) << run.Out;
    EXPECT_EQ(run.Status, 0) << run.Out;
    const std::vector<std::string> devices = DeviceLines(run.Out);
    EXPECT_EQ(devices, (std::vector<std::string>{
                           "device (00:0A:0B:0C:0D:0E) class=0x5A020C paired=0 remembered=0 "
                           "connected=0 name=" +
                               alias.substr(0, 247 * std::string("长").size()),
                           "device (00:1A:2B:3C:4D:5E) class=0x5A020C paired=1 remembered=1 "
                           "connected=0 name=诺基亚 N73",
                           "device (00:23:45:67:89:AB) class=0x5A0204 paired=0 remembered=1 "
                           "connected=0 name=K750i",
                       }))
        << run.Out;
}

// With two powered adapters, a known phone answers a fresh inquiry on
// either or on both: it is listed once.
TEST(BluezStack, AFreshInquiryListsADeviceOnceWhicheverAdapterHeardIt) {
    const std::vector<std::vector<std::string>> cases = {{"hci1"}, {"hci0"}, {"hci0", "hci1"}};
    for (const auto& heardOn : cases) {
        MockBluez mock;
        ASSERT_TRUE(mock.ok);
        ASSERT_FALSE(mock.bluetoothd.AddAdapter("hci1", "客厅电脑").empty());
        ASSERT_TRUE(mock.bluetoothd.AddPhone("hci1", kPhone, "诺基亚 N73", 0x5A020C, true, false));
        for (const auto& adapter : heardOn)
            ASSERT_TRUE(mock.bluetoothd.ExpectInReach(adapter, kPhone));
        const ToolRun run = ScanOn(mock.bus.Address(), {"scan", "--no-services"});
        ASSERT_TRUE(run.Ended) << run.Out;
        EXPECT_EQ(run.Status, 0) << run.Out;
        const std::vector<std::string> devices = DeviceLines(run.Out);
        EXPECT_EQ(devices, (std::vector<std::string>{
                               "device (00:1A:2B:3C:4D:5E) class=0x5A020C paired=1 remembered=1 "
                               "connected=0 name=诺基亚 N73",
                           }))
            << "heard on " << heardOn.size() << " adapters, the last " << heardOn.back() << "\n"
            << run.Out;
        EXPECT_FALSE(mock.bluetoothd.Discovering("hci0"));
        EXPECT_FALSE(mock.bluetoothd.Discovering("hci1"));
    }
}

// Only bluetoothd tells who answered an inquiry: another program on the bus
// sending a known phone's signals during it, to everyone or addressed to
// the scan itself, does not put the phone in reach.
TEST(BluezStack, SignalsFromAnotherProgramDoNotPutADeviceInReach) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    ASSERT_TRUE(mock.bluetoothd.ExpectDevice("hci0", "00:0E:07:11:22:33", "W800i", 0x5A0204));
    BluezImpostor impostor(mock.bus);
    ASSERT_TRUE(impostor.Connected());
    const std::vector<std::string> before = impostor.UniqueNames();
    ToolRun run;
    std::atomic<bool> done{false};
    std::thread scan([&] {
        run = RunTool({"scan", "--no-services"}, {{"KEST_STACK_PATH", ""},
                                                  {"KEST_BLUEZ_INQUIRY_MS", "2000"},
                                                  {"DBUS_SYSTEM_BUS_ADDRESS", mock.bus.Address()}});
        done = true;
    });
    const bool discovering = PumpUntil([&] { return mock.bluetoothd.Discovering("hci0"); });
    bool sent = discovering;
    for (const auto& name : impostor.UniqueNames())
        if (std::find(before.begin(), before.end(), name) == before.end())
            for (const char* phone : {kPhone, kOtherPhone})
                sent = impostor.SendDeviceSignals("hci0", phone, name) && sent;
    for (const char* phone : {kPhone, kOtherPhone})
        sent = impostor.SendDeviceSignals("hci0", phone) && sent;
    // Still discovering: the signals came while the scan listened.
    const bool inTime = mock.bluetoothd.Discovering("hci0");
    PumpUntil([&] { return done.load(); }, 30000);
    scan.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(inTime);
    ASSERT_TRUE(run.Ended) << run.Out;
    EXPECT_EQ(run.Status, 0) << run.Out;
    const std::vector<std::string> devices = DeviceLines(run.Out);
    EXPECT_EQ(devices, (std::vector<std::string>{
                           "device (00:0E:07:11:22:33) class=0x5A0204 paired=0 remembered=0 "
                           "connected=0 name=W800i",
                       }))
        << run.Out;
}

// A pairing from the device's side (as when the kernel's link asks for
// one) reaches only BlueZ's default agent, which ours is not by default.
// So before the program links to a device that is not paired, the stack
// bonds with it through our agent: the target device gets the PIN
// setting's value; a paired one is not asked; a passkey the phone shows
// is put to the user even for the target, and a refusal leaves it
// unpaired.
TEST(BluezStack, PairingAnswersThePinForTheTargetDeviceOnly) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    const char* kNewPhone = "00:0E:07:11:22:33";
    ASSERT_TRUE(mock.bluetoothd.AddPhone("hci0", kNewPhone, "W800i", 0x5A0204, false, false));
    ASSERT_TRUE(mock.bluetoothd.SetPairMethod(kNewPhone, "RequestPasskey"));
    const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.bus.Address().c_str());
    DlStackProvider provider({SEAM_STACK_DIR});
    TBFAPI api(provider);
    ASSERT_TRUE(api.BluetoothAPIs().Contains(baWinSock));
    const SeamSockets links(&RefuseLink, &RefuseLink, nullptr);
    ASSERT_TRUE(links.Ok());
    RecordingPort port;
    PinAnswer answer(port, "0815");
    TBFAuthenticator auth(api, &port);
    auth.OnPINRequest = [&](TBFAuthenticator& a, const std::string& address, std::string& pin) {
        pin = answer.Answer(address, a.AskingForPasskey() ? PinKind::Passkey : PinKind::Pin);
    };
    auth.Open();
    auto agents = mock.bluetoothd.Agents();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_FALSE(agents[0].AskedDefault);

    std::string asked;
    RunWhilePumping(
        [&] { asked = mock.bluetoothd.AskAgent("RequestPinCode", "hci0", kOtherPhone); });
    EXPECT_EQ(asked, "error:org.bluez.Error.Failed");
    EXPECT_FALSE(mock.bluetoothd.DevicePaired("hci0", kOtherPhone));

    const auto linkTo = [&](const std::string& address) {
        const PinTarget target(answer, "(" + address + ")");
        Link(api, "(" + address + ")");
    };
    linkTo(kOtherPhone);
    EXPECT_TRUE(mock.bluetoothd.DevicePaired("hci0", kOtherPhone));
    linkTo(kPhone); // paired already: nobody is asked
    EXPECT_EQ(mock.bluetoothd.PinAnswers(),
              (std::vector<std::string>{"00:23:45:67:89:AB RequestPinCode 0815"}));

    linkTo(kNewPhone); // the user cancels
    EXPECT_FALSE(mock.bluetoothd.DevicePaired("hci0", kNewPhone));
    port.pins.push_back("482915");
    linkTo(kNewPhone);
    EXPECT_TRUE(mock.bluetoothd.DevicePaired("hci0", kNewPhone));
    EXPECT_EQ(mock.bluetoothd.PinAnswers(),
              (std::vector<std::string>{"00:23:45:67:89:AB RequestPinCode 0815",
                                        "00:0E:07:11:22:33 RequestPasskey 482915"}));
    const auto calls = port.Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("RequestPin(", 0) == 0; }),
              2)
        << ::testing::PrintToString(calls);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RequestPin((00:0E:07:11:22:33))"), 2);

    auth.Close();
    EXPECT_TRUE(mock.bluetoothd.Agents().empty());
}

// The program's Bluetooth layer hands the user's DefaultAgent setting to
// the stack: only with it is our agent BlueZ's default. Then BlueZ asks it
// about every device that pairs with the computer, and only a device the
// program is reaching (a link under way) is
// answered; a request from any other device is refused without asking the
// user, even one the send is aimed at before the program reaches it.
TEST(BluezStack, TheLayersAgentIsTheDefaultOnlyWithTheSetting) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.bus.Address().c_str());
    for (const bool allowed : {false, true}) {
        RecordingPort port;
        port.pins.push_back("1111");
        tumoli::records::FileLists lists;
        int32_t success = 0, fail = 0, timeout = 0;
        BluetoothLayer::Setup setup;
        setup.StackFolders = {SEAM_STACK_DIR};
        setup.DefaultAgent = allowed;
        setup.DevPINCode = "0815";
        setup.Lists = &lists;
        setup.Port = &port;
        BluetoothLayer layer(std::move(setup), SendCounters{success, fail, timeout});
        const auto agents = mock.bluetoothd.Agents();
        ASSERT_EQ(agents.size(), 1u) << allowed;
        EXPECT_EQ(agents[0].IsDefault, allowed);
        if (!allowed) continue;

        const auto ask = [&](const char* method, const char* address) {
            std::string reply;
            RunWhilePumping([&] { reply = mock.bluetoothd.AskAgent(method, "hci0", address); });
            return reply;
        };
        const PinTarget target(layer.Pins(), "(00:23:45:67:89:AB)");
        EXPECT_EQ(ask("RequestPinCode", kOtherPhone), "error:org.bluez.Error.Rejected");
        EXPECT_FALSE(mock.bluetoothd.DevicePaired("hci0", kOtherPhone));

        // The send's link bonds the unpaired target through our agent;
        // while the link may still ask, the target is answered again, and
        // another device is still refused.
        DlStackProvider provider({SEAM_STACK_DIR}, tumoli::bluetooth::abi::kHostDefaultAgent);
        TBFAPI api(provider);
        const SeamSockets links(&RefuseLink, &RefuseLink, nullptr);
        ASSERT_TRUE(links.Ok());
        Link(api, "(00:23:45:67:89:AB)");
        EXPECT_TRUE(mock.bluetoothd.DevicePaired("hci0", kOtherPhone));
        EXPECT_EQ(ask("RequestPinCode", kOtherPhone), "0815");
        EXPECT_EQ(ask("RequestPinCode", kPhone), "error:org.bluez.Error.Rejected");
        EXPECT_EQ(ask("RequestPasskey", kPhone), "error:org.bluez.Error.Rejected");
        EXPECT_EQ(mock.bluetoothd.PinAnswers(),
                  (std::vector<std::string>{"00:23:45:67:89:AB RequestPinCode 0815",
                                            "00:23:45:67:89:AB RequestPinCode 0815"}));
        for (const auto& c : port.Calls())
            EXPECT_NE(c.rfind("RequestPin(", 0), 0u) << c;
    }
}

// A phone pairing with Secure Simple Pairing's numeric comparison: the
// number reaches the user's PIN window through the stack's callback for the
// phone the send aims at, and only OK bonds.
TEST(BluezStack, TheNumberToConfirmReachesTheUserForTheTarget) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    const char* kNewPhone = "00:0E:07:11:22:33";
    ASSERT_TRUE(mock.bluetoothd.AddPhone("hci0", kNewPhone, "W800i", 0x5A0204, false, false));
    ASSERT_TRUE(mock.bluetoothd.SetPairMethod(kNewPhone, "RequestConfirmation:4711"));
    const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.bus.Address().c_str());
    RecordingPort port;
    port.confirmations = {false, true};
    tumoli::records::FileLists lists;
    int32_t success = 0, fail = 0, timeout = 0;
    BluetoothLayer::Setup setup;
    setup.StackFolders = {SEAM_STACK_DIR};
    setup.Lists = &lists;
    setup.Port = &port;
    BluetoothLayer layer(std::move(setup), SendCounters{success, fail, timeout});
    DlStackProvider provider({SEAM_STACK_DIR});
    TBFAPI api(provider);
    const SeamSockets links(&RefuseLink, &RefuseLink, nullptr);
    ASSERT_TRUE(links.Ok());
    const auto linkTo = [&](const std::string& address) {
        const PinTarget target(layer.Pins(), "(" + address + ")");
        Link(api, "(" + address + ")");
    };
    linkTo(kNewPhone); // Cancel
    EXPECT_FALSE(mock.bluetoothd.DevicePaired("hci0", kNewPhone));
    linkTo(kNewPhone); // OK
    EXPECT_TRUE(mock.bluetoothd.DevicePaired("hci0", kNewPhone));
    EXPECT_EQ(mock.bluetoothd.PinAnswers(),
              std::vector<std::string>{"00:0E:07:11:22:33 RequestConfirmation:4711 confirmed"});
    EXPECT_EQ(port.Calls(),
              (std::vector<std::string>{"ConfirmPasskey((00:0E:07:11:22:33),004711)",
                                        "ConfirmPasskey((00:0E:07:11:22:33),004711)"}));
}

TEST(BluezStack, TheAgentBecomesTheDefaultOnlyWhenTheUserAllows) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.bus.Address().c_str());
    for (const bool allowed : {false, true}) {
        DlStackProvider provider(ProgramStacks(),
                                 allowed ? tumoli::bluetooth::abi::kHostDefaultAgent : 0);
        TBFAPI api(provider);
        TBFAuthenticator auth(api, nullptr);
        auth.Open();
        const auto agents = mock.bluetoothd.Agents();
        ASSERT_EQ(agents.size(), 1u) << allowed;
        EXPECT_EQ(agents[0].IsDefault, allowed);
        auth.Close();
    }
}

// Only bluetoothd (the owner of org.bluez) is answered: another program on
// the bus asking our agent for a PIN is refused without the user seeing it.
TEST(BluezStack, APinRequestFromOutsideBluezIsRefused) {
    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", mock.bus.Address().c_str());
    DlStackProvider provider(ProgramStacks());
    TBFAPI api(provider);
    RecordingPort port;
    port.pins.push_back("1111");
    TBFAuthenticator auth(api, &port);
    auth.Open();
    const auto agents = mock.bluetoothd.Agents();
    ASSERT_EQ(agents.size(), 1u);
    std::string error;
    std::atomic<bool> done{false};
    std::thread t([&] {
        sd_bus* b = nullptr;
        if (sd_bus_new(&b) >= 0 && sd_bus_set_address(b, mock.bus.Address().c_str()) >= 0 &&
            sd_bus_set_bus_client(b, 1) >= 0 && sd_bus_start(b) >= 0) {
            sd_bus_error e = SD_BUS_ERROR_NULL;
            if (sd_bus_call_method(b, agents[0].Owner.c_str(), agents[0].Path.c_str(),
                                   "org.bluez.Agent1", "RequestPinCode", &e, nullptr, "o",
                                   "/org/bluez/hci0/dev_00_1A_2B_3C_4D_5E") < 0)
                error = e.name ? e.name : "?";
            sd_bus_error_free(&e);
        }
        sd_bus_flush_close_unref(b);
        done = true;
    });
    PumpUntil([&] { return done.load(); }, 30000);
    t.join();
    EXPECT_EQ(error, "org.bluez.Error.Rejected");
    EXPECT_TRUE(port.Calls().empty());
    auth.Close();
}

// An ordinary start (no KEST_STACK_PATH) loads the stacks from the
// program's own folder, which holds the BlueZ pair; KEST_STACK_PATH names
// other folders instead, so the emulated stacks of tests and the demo never
// meet a BlueZ library even with BlueZ on the bus.
TEST(BluezStack, TheLoaderTakesTheProgramsStacksUnlessTheEnvironmentNamesOthers) {
    ASSERT_EQ(ProgramStacks(), (std::vector<std::string>{std::string(PROGRAM_DIR) + "stacks/"}));
    for (const char* file : {"bthprops.so", "irprops.so", "ws2_32.so"})
        EXPECT_EQ(::access((ProgramStacks()[0] + file).c_str(), R_OK), 0) << file;

    MockBluez mock;
    ASSERT_TRUE(mock.ok);
    TempDir empty;
    const ToolRun other =
        RunTool({"scan", "--cache"}, {{"KEST_STACK_PATH", empty.Path()},
                                      {"DBUS_SYSTEM_BUS_ADDRESS", mock.bus.Address()}});
    ASSERT_TRUE(other.Ended);
    EXPECT_EQ(Lines(other.Out),
              (std::vector<std::string>{"stacks", "error: Bluetooth transport not available."}));
}

// With no BlueZ to reach, the BlueZ pair is a computer without a stack:
// the layer finds none, the scan says so at once, nothing hangs.
TEST(BluezStack, WithoutBluezOnTheBusThereIsNoStack) {
    PrivateSystemBus emptyBus;
    ASSERT_FALSE(emptyBus.Address().empty());
    TempDir dir;
    for (const std::string& address : {emptyBus.Address(), "unix:path=" + dir / "no-bus"}) {
        const ToolRun run = ScanOn(address, {"scan"}, 15000);
        ASSERT_TRUE(run.Ended) << address;
        EXPECT_EQ(run.Status, 1) << address;
        EXPECT_EQ(Lines(run.Out),
                  (std::vector<std::string>{"stacks", "error: Bluetooth transport not available."}))
            << address;

        const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
        DlStackProvider provider(ProgramStacks());
        TBFAPI api(provider);
        EXPECT_TRUE(api.BluetoothAPIs().Empty()) << address;
        EXPECT_THROW(api.CheckTransport(atBluetooth), BFError);
    }
}
