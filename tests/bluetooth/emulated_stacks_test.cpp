// The emulated stacks loaded by name with dlopen, exactly as real ones:
// exports, detection through the real loader, the same world seen through
// each stack by the scan tool, and pairing through the stacks' callbacks.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/stack_entry_points.h"
#include "support/pump.h"
#include "support/temp_dir.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace tumoli::bluetooth;
namespace babi = tumoli::bluetooth::abi;
using tumoli::test::PumpUntil;
using tumoli::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Library names are appended straight onto this prefix, so it must end in a path separator;
// StackFolder returns its folders the same way.
const std::string kStacks = KEST_TEST_STACK_DIR;

// Runs the command through the shell and returns everything it writes to stdout until EOF; stderr
// is captured only when the command adds 2>&1, and an empty string comes back if popen fails.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// Splits on newlines; a final newline does not add an empty last line, and empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Overwrites any file of that name; the temporary stream is closed at the end of the statement, so
// the file is complete before its path is returned.
std::string WriteWorld(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.Path() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// A folder holding only the named libraries of the build's stacks folder.
std::string StackFolder(const TempDir& dir, const std::string& name,
                        std::initializer_list<const char*> libraries) {
    const fs::path folder = fs::path(dir.Path()) / name;
    fs::create_directories(folder);
    // The world library goes into every folder whatever the list holds; only the listed stack
    // libraries vary.
    fs::create_symlink(kStacks + "libkestbtworld.so", folder / "libkestbtworld.so");
    for (const char* lib : libraries)
        fs::create_symlink(kStacks + lib, folder / lib);
    // Ends with a separator so the folder works as a prefix, as kStacks does.
    return folder.string() + "/";
}

// Two phones: the first is remembered and has PIN 1234, which the pairing tests treat as the right
// one; the second has no PIN, and one of its services uses a 128-bit class not built on the
// Bluetooth base UUID.
const char* kPhones = R"(
[device]
address = (00:1A:2B:3C:4D:5E)
name = 诺基亚 N73
class = 0x5A0204
remembered = yes
pin = 1234
service = 0x1105 9 OBEX Object Push
service = 0x1101 1 Serial Port

[device]
address = (00:23:45:67:89:AB)
name = 索尼爱立信 K750c
class = 0x5A020C
service = 0x1106 10 OBEX File Transfer
service = {00005005-0000-1000-8000-0002EE000001} 11 Nokia PC Suite
)";

// All radios share one address, name, class, manufacturer and subversion, so every stack reports
// the same radio; extra adds key lines to the section, such as the fault keys below.
std::string RadioSection(const char* stack, const char* extra = "") {
    return std::string("[radio]\nstack = ") + stack +
           "\naddress = (00:11:22:33:44:55)\nname = 我的电脑\nclass = 0x1C010C\n"
           "manufacturer = 10\nsubversion = 3164\n" +
           extra + "\n";
}

struct Loaded {
    // The provider is built before setenv runs, but TBFAPI is built after it, so the world
    // variable is set by the time the API detects its stacks.
    explicit Loaded(const std::string& folder, const std::string& world) : provider({folder}) {
        ::setenv("KEST_BT_WORLD", world.c_str(), 1);
        api = std::make_unique<TBFAPI>(provider);
    }
    // Runs before the members are destroyed, so the API is torn down after the variable is gone;
    // the variable is process-wide, so two live Loaded objects share it, and the test that nests
    // them gives both the same world.
    ~Loaded() { ::unsetenv("KEST_BT_WORLD"); }
    DlStackProvider provider;
    std::unique_ptr<TBFAPI> api;
};

} // namespace

TEST(EmulatedStacks, EachLibraryExportsExactlyItsNames) {
    const auto exports = [](const char* lib) {
        std::set<std::string> names;
        // Each nm line ends with the symbol name after its last space; lines with no space are
        // skipped.
        for (const auto& line : Lines(Capture("nm -D --defined-only " + kStacks + lib)))
            if (const auto sp = line.rfind(' '); sp != std::string::npos)
                names.insert(line.substr(sp + 1));
        return names;
    };
    // Merges a name list with extra names into one set, so order and duplicates do not matter.
    const auto set = [](auto list, std::initializer_list<const char*> more = {}) {
        std::set<std::string> s(list.begin(), list.end());
        s.insert(more.begin(), more.end());
        return s;
    };
    EXPECT_EQ(exports("btfunc.so"), set(babi::kBlueSoleilNames));
    EXPECT_EQ(exports("wdthunk.so"), set(babi::kWidCommNames));
    EXPECT_EQ(exports("TosBtAPI.so"), set(babi::kToshibaNames, {babi::kStackAttachName}));
    EXPECT_EQ(exports("bthprops.so"), set(babi::kMsBluetoothNames));
    EXPECT_EQ(exports("irprops.so"), set(babi::kMsBluetoothNames));
    // ws2_32 must export the union of three name lists.
    auto winsock = set(babi::kWinsockNames);
    winsock.insert(babi::kWinsockStartNames.begin(), babi::kWinsockStartNames.end());
    winsock.insert(babi::kWinsockSystemNames.begin(), babi::kWinsockSystemNames.end());
    EXPECT_EQ(exports("ws2_32.so"), winsock);
    EXPECT_EQ(exports("RAPI.so"), set(babi::kRapiNames));
}

TEST(EmulatedStacks, DetectionThroughTheLoader) {
    TempDir dir;
    const std::string all = RadioSection("bluesoleil") + RadioSection("widcomm") +
                            RadioSection("toshiba") + RadioSection("microsoft") + kPhones;
    const std::string world = WriteWorld(dir, "all.ini", all);
    {
        // Only bthprops, not irprops: the second name is found.
        Loaded l(StackFolder(dir, "cpl", {"bthprops.so", "ws2_32.so"}), world);
        // The Microsoft stack reports itself as baWinSock.
        EXPECT_EQ(l.api->BluetoothAPIs(), TBFBluetoothAPIs{baWinSock});
    }
    {
        // The WidComm stack without its thunk is no stack; with it, it is.
        Loaded l(StackFolder(dir, "wbtapi", {"wbtapi.so"}), world);
        EXPECT_TRUE(l.api->BluetoothAPIs().Empty());
        // Both objects are alive at once; each loads from its own folder.
        Loaded both(StackFolder(dir, "widcomm", {"wbtapi.so", "wdthunk.so"}), world);
        EXPECT_EQ(both.api->BluetoothAPIs(), TBFBluetoothAPIs{baWidComm});
    }
    {
        // A library lacking one entry point counts as absent.
        Loaded l(KEST_TEST_INCOMPLETE_DIR, world);
        EXPECT_TRUE(l.api->BluetoothAPIs().Empty());
    }
    {
        Loaded l(kStacks, world);
        EXPECT_EQ(l.api->BluetoothAPIs(),
                  (TBFBluetoothAPIs{baBlueSoleil, baWidComm, baToshiba, baWinSock}));
        EXPECT_TRUE(l.api->ActiveSync());
        EXPECT_FALSE(l.api->Transports().Contains(atIrDA));
        TBFBluetoothDiscovery d(*l.api);
        // Radio order differs from the API list: the WinSock radio comes before Toshiba's.
        const auto radios = d.EnumRadios();
        ASSERT_EQ(radios.size(), 4u);
        EXPECT_EQ(radios[0].API, baBlueSoleil);
        EXPECT_EQ(radios[1].API, baWidComm);
        EXPECT_EQ(radios[2].API, baWinSock);
        EXPECT_EQ(radios[3].API, baToshiba);
    }
    struct Fault {
        const char* blueSoleil;
        const char* microsoft;
        TBFBluetoothAPIs expected;
    };
    // Each row adds fault keys to the BlueSoleil and Microsoft radios: a stack not started but
    // able to start is kept, one whose start fails is dropped, neither ready leaves nothing, and
    // Winsock start-up failing with 10091 removes the Microsoft stack.
    const Fault faults[] = {
        {"not_started = yes", "", {baBlueSoleil, baWinSock}}, // started on demand
        {"not_started = yes\nstart_fails = yes", "", {baWinSock}},
        {"not_ready = yes", "not_ready = yes", {}},
        {"", "fail.WSAStartup = 10091", {baBlueSoleil}}, // Microsoft needs Winsock
    };
    // SCOPED_TRACE shows n before the increment, so row 0 writes fault1.ini.
    int n = 0;
    for (const auto& f : faults) {
        SCOPED_TRACE(n);
        const std::string text = RadioSection("bluesoleil", f.blueSoleil) +
                                 RadioSection("microsoft", f.microsoft) + kPhones;
        const std::string w = WriteWorld(dir, "fault" + std::to_string(++n) + ".ini", text);
        Loaded l(kStacks, w);
        EXPECT_EQ(l.api->BluetoothAPIs(), f.expected);
    }
    {
        // No radio of the Microsoft stack: the stack is not there.
        const std::string w = WriteWorld(dir, "noradio.ini", RadioSection("bluesoleil") + kPhones);
        Loaded l(kStacks, w);
        EXPECT_EQ(l.api->BluetoothAPIs(), TBFBluetoothAPIs{baBlueSoleil});
    }
}

TEST(EmulatedStacks, AStackFailureReachesTheCaller) {
    TempDir dir;
    const std::string w = WriteWorld(
        dir, "w.ini", RadioSection("bluesoleil", "fail.BT_InquireDevices = 6") + kPhones);
    Loaded l(kStacks, w);
    TBFBluetoothDiscovery d(*l.api);
    try {
        // Any other exception type escapes the catch and fails the test; FAIL() catches a call
        // that does not throw.
        d.Discover(nullptr, false, true, false);
        FAIL();
    } catch (const BFError& e) {
        EXPECT_STREQ(e.what(),
                     "Bluetooth is busy with browsing services or connecting to a device.");
    }
}

// The same world through each of the four stacks: the same radio, devices,
// names, classes, services (their 16-bit classes) and channels, as the scan
// tool prints them; below, the full service UUIDs.
TEST(EmulatedStacks, CrossStackTable) {
    TempDir dir;
    std::map<std::string, std::vector<std::string>> seen;
    for (const char* stack : {"bluesoleil", "widcomm", "toshiba", "microsoft"}) {
        const std::string w =
            WriteWorld(dir, std::string(stack) + ".ini",
                       "[world]\ninquiry_ms = 10\nsdp_ms = 2\n" + RadioSection(stack) + kPhones);
        // Both variables are set on the tool's command line; 2>&1 lets error text land among the
        // lines, where it would break the comparison.
        const std::string out = Capture("KEST_STACK_PATH=" + kStacks + " KEST_BT_WORLD=" + w + " " +
                                        TUMOLI_BT_TOOL + " scan 2>&1");
        std::vector<std::string> lines;
        for (auto line : Lines(out)) {
            // What differs by nature: the stack's own name, the flags each
            // stack reports its own way, and WidComm's radio class (it has none).
            if (line.rfind("stacks ", 0) == 0) continue;
            // Stack names are replaced only on radio lines.
            for (const char* s : {" bluesoleil ", " widcomm ", " toshiba ", " microsoft "})
                if (const auto at = line.find(s);
                    at != std::string::npos && line.rfind("radio", 0) == 0)
                    line.replace(at, std::strlen(s), " STACK ");
            if (line.rfind("device", 0) == 0)
                line.erase(line.find(" paired="), line.find(" name=") - line.find(" paired="));
            if (line.rfind("radio", 0) == 0 && std::string(stack) == "widcomm")
                line.replace(line.find("class=0x000000"), 14, "class=0x1C010C");
            lines.push_back(line);
        }
        seen[stack] = lines;
    }
    const std::vector<std::string> expected = {
        "radio (00:11:22:33:44:55) STACK class=0x1C010C manufacturer=10 subversion=3164 "
        "name=我的电脑",
        "device (00:1A:2B:3C:4D:5E) class=0x5A0204 name=诺基亚 N73",
        "service (00:1A:2B:3C:4D:5E) uuid16=0x1105 channel=9 name=OBEX Object Push",
        "service (00:1A:2B:3C:4D:5E) uuid16=0x1101 channel=1 name=Serial Port",
        "device (00:23:45:67:89:AB) class=0x5A020C name=索尼爱立信 K750c",
        "service (00:23:45:67:89:AB) uuid16=0x1106 channel=10 name=OBEX File Transfer",
        "service (00:23:45:67:89:AB) uuid16=0x5005 channel=11 name=Nokia PC Suite",
    };
    // Each stack must give exactly these lines in this order; the stack name goes with a failure.
    for (const auto& [stack, lines] : seen)
        EXPECT_EQ(lines, expected) << stack;

    // The one field that differs, and how: BlueSoleil's browse record holds
    // a 16-bit class only, so a 128-bit class comes back as its short form
    // on the base UUID; the other stacks keep all 16 bytes.
    for (const char* stack : {"bluesoleil", "widcomm", "toshiba", "microsoft"}) {
        SCOPED_TRACE(stack);
        Loaded l(kStacks, dir.Path() + "/" + stack + ".ini");
        l.api->ToshibaSdpPauseMs = 0;
        const auto services = EnumServices(*l.api, "(00:23:45:67:89:AB)", false, nullptr);
        ASSERT_TRUE(services);
        std::vector<std::string> uuids;
        for (const auto& s : *services)
            uuids.push_back(UUIDToText(s.UUID));
        // 0x5005 on the base UUID, for BlueSoleil; the full 128-bit value from the world for the
        // others.
        const std::string pcSuite = std::string(stack) == "bluesoleil"
                                        ? "{00005005-0000-1000-8000-00805F9B34FB}"
                                        : "{00005005-0000-1000-8000-0002EE000001}";
        EXPECT_EQ(uuids,
                  (std::vector<std::string>{"{00001106-0000-1000-8000-00805F9B34FB}", pcSuite}));
    }
}

// The demo world the program starts with shows the same phones through
// every stack.
TEST(EmulatedStacks, DemoWorldShowsTheSamePhonesThroughEachStack) {
    std::map<std::string, std::vector<std::string>> seen;
    for (const char* stack : {"bluesoleil", "widcomm", "toshiba", "microsoft"}) {
        const std::string out =
            Capture("KEST_STACK_PATH=" + kStacks + " KEST_BT_WORLD=" + KEST_DEMO_WORLD + " " +
                    TUMOLI_BT_TOOL + " scan --no-services --stack " + stack + " 2>&1");
        for (auto line : Lines(out))
            if (line.rfind("device", 0) == 0)
                seen[stack].push_back(
                    line.erase(line.find(" paired="), line.find(" name=") - line.find(" paired=")));
    }
    // operator[] makes an empty list for a stack that printed no devices, so a mismatch fails the
    // check rather than crashing.
    ASSERT_EQ(seen["bluesoleil"].size(), 4u);
    EXPECT_EQ(seen["bluesoleil"][0], "device (00:1A:2B:3C:4D:5E) class=0x5A0204 name=诺基亚 N73");
    for (const char* stack : {"widcomm", "toshiba", "microsoft"})
        EXPECT_EQ(seen[stack], seen["bluesoleil"]) << stack;
}

TEST(EmulatedStacks, PairingThroughTheStacksCallbacks) {
    TempDir dir;
    const std::string w = WriteWorld(dir, "w.ini",
                                     RadioSection("bluesoleil") + RadioSection("microsoft") +
                                         RadioSection("widcomm") + kPhones);
    Loaded l(kStacks, w);
    // RTLD_NOLOAD returns a handle only if loading the stacks already brought the library in; the
    // dlclose at the end drops just this extra reference.
    void* core = ::dlopen("libkestbtworld.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(core, nullptr);
    auto ask = reinterpret_cast<int32_t (*)(const char*, const char*, char*, int32_t)>(
        ::dlsym(core, "KestWorldAskPin"));
    auto paired = reinterpret_cast<int32_t (*)(const char*)>(::dlsym(core, "KestWorldIsPaired"));
    ASSERT_TRUE(ask && paired);

    // Open registers with the stacks, so PIN requests from the world reach OnPINRequest.
    TBFAuthenticator auth(*l.api, nullptr);
    std::string answer = "0000";
    auth.OnPINRequest = [&](TBFAuthenticator&, const std::string&, std::string& pin) {
        pin = answer;
    };
    auth.Open();
    const auto askOnStackThread = [&](const char* stack, const char* address) {
        // -2 marks no answer yet; the zeroed 17-byte buffer keeps the PIN terminated.
        int32_t r = -2;
        char pin[17] = {};
        std::thread t([&] { r = ask(stack, address, pin, sizeof pin); });
        // The answer is produced on this thread, so it is pumped here while the stack thread waits
        // in ask.
        PumpUntil([&] { return r != -2; });
        t.join();
        return std::make_pair(r, std::string(pin));
    };
    // A wrong PIN reaches the device but does not pair it; the right one does.
    EXPECT_EQ(askOnStackThread("bluesoleil", "(00:1A:2B:3C:4D:5E)"),
              std::make_pair(1, std::string("0000")));
    EXPECT_EQ(paired("(00:1A:2B:3C:4D:5E)"), 0);
    answer = "1234";
    // Pairing state lives in the shared world, so pairing through Microsoft shows through the same
    // query.
    EXPECT_EQ(askOnStackThread("microsoft", "(00:1A:2B:3C:4D:5E)").first, 1);
    EXPECT_EQ(paired("(00:1A:2B:3C:4D:5E)"), 1);
    // WidComm bonds through Pair.
    answer = "";
    auth.Pair(TextToAddress("(00:23:45:67:89:AB)")); // refused: no bond
    EXPECT_EQ(paired("(00:23:45:67:89:AB)"), 0);
    answer = "7";
    auth.Pair(TextToAddress("(00:23:45:67:89:AB)")); // a device without a PIN takes any
    EXPECT_EQ(paired("(00:23:45:67:89:AB)"), 1);
    auth.Close();
    // After Close no stack has a callback, so ask returns 0 and the PIN stays empty.
    EXPECT_EQ(askOnStackThread("bluesoleil", "(00:1A:2B:3C:4D:5E)").first, 0); // nobody registered
    ::dlclose(core);
}

// A stack thread waits for this thread to answer a PIN request while this
// thread closes the authenticator or reloads the stacks: the request is
// answered first, then the stack is told (its unregistration waits for its
// running callbacks), and nothing waits on the other for good.
TEST(EmulatedStacks, CloseAndReloadWithAPinRequestPending) {
    TempDir dir;
    // Four runs, each stack with close and with reload, each on its own world file.
    for (const char* stack : {"bluesoleil", "microsoft"})
        for (const bool reload : {false, true}) {
            SCOPED_TRACE(std::string(stack) + (reload ? " reload" : " close"));
            const std::string w =
                WriteWorld(dir, std::string(stack) + (reload ? "-reload" : "") + ".ini",
                           RadioSection(stack) + kPhones);
            Loaded l(kStacks, w);
            void* core = ::dlopen("libkestbtworld.so", RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(core, nullptr);
            auto ask = reinterpret_cast<int32_t (*)(const char*, const char*, char*, int32_t)>(
                ::dlsym(core, "KestWorldAskPin"));
            ASSERT_NE(ask, nullptr);
            TBFAuthenticator auth(*l.api, nullptr);
            auth.OnPINRequest = [](TBFAuthenticator&, const std::string&, std::string& pin) {
                pin = "1234";
            };
            auth.Open();
            tumoli::platform::ProcessMessages();
            // Same -2 sentinel, atomic because the stack thread writes it while this thread reads
            // it.
            std::atomic<int32_t> result{-2};
            std::thread stackThread([&] {
                char pin[17] = {};
                result = ask(stack, "(00:1A:2B:3C:4D:5E)", pin, sizeof pin);
            });
            // Waits until the request is queued for this thread, so Close or Refresh starts with
            // it pending.
            ASSERT_TRUE(tumoli::test::WaitForQueuedWork());
            // A hang here is the fault under test: end the run with a message.
            std::mutex m;
            std::condition_variable cv;
            bool returned = false;
            // A hung Close or Refresh cannot be unwound, so after 20 seconds the watchdog aborts
            // the whole run instead.
            std::thread watchdog([&] {
                std::unique_lock lock(m);
                if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) {
                    std::fprintf(stderr, "%s: no return with a PIN request pending\n", stack);
                    std::abort();
                }
            });
            if (reload)
                l.api->Refresh();
            else
                auth.Close();
            {
                std::lock_guard lock(m);
                returned = true;
            }
            cv.notify_all();
            watchdog.join();
            // The stack thread's answer arrives through this thread, so pumping continues after
            // Close or Refresh returns.
            PumpUntil([&] { return result != -2; });
            stackThread.join();
            EXPECT_EQ(result, 1); // the pending request was answered
            // Refresh keeps the authenticator active, Close leaves it inactive.
            EXPECT_EQ(auth.Active(), reload);
            ::dlclose(core);
        }
}
