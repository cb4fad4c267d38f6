// Which stacks count as present, in which order they are asked, and what
// is released when one does not work.

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/stack_set.h"
#include "fake_stacks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tumoli::bluetooth;
using namespace tumoli::test;

// All four present: asked in the system's order, released in it.
TEST(Detection, AllFourStacksAreLoadedAndReleasedInTheirOrder) {
    // Each test fills some of the provider's stack factories and then builds a TBFAPI from it. A
    // slot left unset, or set to nullptr, leaves that stack out. The fakes write their calls into
    // the shared p.log that the checks read.
    FakeProvider p;
    FakeBlueSoleil* bs = nullptr;
    FakeWidComm* wd = nullptr;
    FakeToshiba* ts = nullptr;
    FakeMs* ms = nullptr;
    FakeWinsock* ws = nullptr;
    p.blueSoleil = Hand(bs, p.log);
    p.widComm = Hand(wd, p.log);
    p.toshiba = Hand(ts, p.log);
    p.ms = Hand(ms, p.log);
    p.winsock = Hand(ws, p.log);
    // Finds where each named call first appears in the log, flags any call that never appears, and
    // tells whether those positions rise. With a log of WD_InitDLL then BT_InitializeLibrary, the
    // positions are 1 then 0 and the answer is false. A call made more than once counts only at
    // its first appearance.
    const auto order = [&](std::vector<std::string> calls) {
        const auto lines = p.log.Lines();
        std::vector<size_t> at;
        for (const auto& c : calls) {
            const auto it = std::find(lines.begin(), lines.end(), c);
            EXPECT_NE(it, lines.end()) << c;
            at.push_back(static_cast<size_t>(it - lines.begin()));
        }
        return std::is_sorted(at.begin(), at.end());
    };
    {
        // Building the API probes every stack, so the load calls are already in the log before any
        // method is used.
        TBFAPI api(p);
        for (auto a : {baBlueSoleil, baWidComm, baToshiba, baWinSock})
            EXPECT_TRUE(api.BluetoothAPIs().Contains(a)) << a;
        // The load order checked here is BlueSoleil, WidComm, Toshiba, then the Microsoft radio
        // search.
        EXPECT_TRUE(order({"BT_InitializeLibrary", "WD_InitDLL", "BtOpenAPI(KestBT)",
                           "BluetoothFindFirstRadio(4)"}));
        // Cleared inside the scope so that the lines checked after it come only from the API's
        // destruction.
        p.log.Clear();
    }
    // The release runs in the same order as the loading, not in reverse.
    EXPECT_TRUE(order({"BT_UninitializeLibrary", "WD_FreeDLL", "BtCloseAPI"}));
}

// Without any stack, only the COM transport is offered, the Bluetooth check throws with its
// message, and a discovery throws both on its radio list and on its inquiry rather than returning
// an empty result.
TEST(Detection, NoStack) {
    FakeProvider p;
    TBFAPI api(p);
    EXPECT_TRUE(api.BluetoothAPIs().Empty());
    EXPECT_EQ(api.Transports(), TBFAPITransports{atCOM});
    try {
        api.CheckTransport(atBluetooth);
        FAIL();
    } catch (const BFError& e) {
        EXPECT_STREQ(e.what(), "Bluetooth transport not available.");
    }
    TBFBluetoothDiscovery d(api);
    EXPECT_THROW(d.EnumRadios(), BFError);
    EXPECT_THROW(d.Discover(nullptr, false, true, false), BFError);
}

TEST(Detection, BlueSoleilNotStartedIsStartedOnce) {
    FakeProvider p;
    FakeBlueSoleil* bs = nullptr;
    p.blueSoleil = Hand(bs, p.log);
    {
        // Starts, becomes ready: present.
        p.log.Clear();
        bool first = true;
        // Replaces the factory set above. The fake starts out not running, so loading must start
        // it and then ask whether it is ready, as the expected log shows.
        p.blueSoleil = [&] {
            auto f = std::make_unique<FakeBlueSoleil>(p.log);
            f->started = !first;
            bs = f.get();
            return f;
        };
        TBFAPI api(p);
        EXPECT_TRUE(api.BluetoothAPIs().Contains(baBlueSoleil));
        EXPECT_EQ(p.log.Lines(),
                  (std::vector<std::string>{"BT_InitializeLibrary", "BT_IsBlueSoleilStarted",
                                            "BT_StartBluetooth", "BT_IsBluetoothReady"}));
        p.log.Clear();
    }
    EXPECT_TRUE(p.log.Has("BT_UninitializeLibrary")); // released with the API
    // Still not ready after the start: absent, and uninitialised at once.
    p.log.Clear();
    // Here starting has no effect, so the readiness check fails and the library is uninitialised
    // during the load, leaving the API with no stacks.
    p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(p.log);
        f->started = false;
        f->startMakesStarted = false;
        return f;
    };
    TBFAPI api(p);
    EXPECT_TRUE(api.BluetoothAPIs().Empty());
    EXPECT_EQ(p.log.Lines(),
              (std::vector<std::string>{"BT_InitializeLibrary", "BT_IsBlueSoleilStarted",
                                        "BT_StartBluetooth", "BT_IsBluetoothReady",
                                        "BT_UninitializeLibrary"}));
}

TEST(Detection, WidCommNeedsItsStackAndTheThunk) {
    FakeProvider p;
    FakeWidComm* wd = nullptr;
    p.widComm = Hand(wd, p.log);
    // WidComm is absent in three ways: not installed; installed with no factory; or loaded with
    // its device not ready, where the DLL is freed right after its init.
    p.widCommInstalled = false;
    EXPECT_TRUE(TBFAPI(p).BluetoothAPIs().Empty());
    p.widCommInstalled = true;
    p.widComm = nullptr; // wbtapi without wdthunk
    EXPECT_TRUE(TBFAPI(p).BluetoothAPIs().Empty());
    p.widComm = [&] {
        auto f = std::make_unique<FakeWidComm>(p.log);
        f->deviceReady = false;
        return f;
    };
    p.log.Clear();
    EXPECT_TRUE(TBFAPI(p).BluetoothAPIs().Empty());
    EXPECT_EQ(p.log.Lines(), (std::vector<std::string>{"WD_InitDLL", "WD_FreeDLL"}));
}

TEST(Detection, ToshibaClosedWhenItsManagerFails) {
    FakeProvider p;
    p.toshiba = [&] {
        auto f = std::make_unique<FakeToshiba>(p.log);
        // A failing manager run makes Toshiba absent, and the API that was opened is closed again
        // during the load.
        f->execWorks = false;
        return f;
    };
    TBFAPI api(p);
    EXPECT_TRUE(api.BluetoothAPIs().Empty());
    EXPECT_EQ(p.log.Lines(), (std::vector<std::string>{"BtOpenAPI(KestBT)", "BtCloseAPI"}));
}

// The Microsoft stack is used through Winsock: without its names, or when
// it does not start, the stack is absent rather than called through nothing.
TEST(Detection, MicrosoftNeedsWinsockAndARadio) {
    FakeProvider p;
    FakeMs* ms = nullptr;
    FakeWinsock* ws = nullptr;
    p.ms = Hand(ms, p.log);
    p.winsock = Hand(ws, p.log);
    {
        // In the working case, the radio handle from the search is closed and the search is ended
        // during the load. The socket probe also runs and, finding nothing, leaves IrDA out of the
        // transports.
        TBFAPI api(p);
        EXPECT_TRUE(api.BluetoothAPIs().Contains(baWinSock));
        EXPECT_TRUE(p.log.Has("BluetoothFindFirstRadio(4)"));
        EXPECT_TRUE(p.log.Has("CloseRadio(100)"));
        EXPECT_TRUE(p.log.Has("BluetoothFindRadioClose"));
        EXPECT_TRUE(p.log.Has("socket(26)")); // the IrDA probe, which finds none
        EXPECT_FALSE(api.Transports().Contains(atIrDA));
    }
    p.winsock = [&] {
        auto f = std::make_unique<FakeWinsock>(p.log);
        // Both startup attempts fail, and the log shows them made in this order before the stack
        // is dropped.
        f->startupResults = {10091, 10092};
        return f;
    };
    p.log.Clear();
    {
        TBFAPI api(p);
        EXPECT_FALSE(api.BluetoothAPIs().Contains(baWinSock));
        EXPECT_EQ(p.log.Lines()[0], "WSAStartup(514)");
        EXPECT_EQ(p.log.Lines()[1], "WSAStartup(257)");
    }
    p.winsock = [&] {
        auto f = std::make_unique<FakeWinsock>(p.log);
        // A Winsock fake marked incomplete, and below it a radio search that finds no radio, each
        // leave the Microsoft stack out of the list.
        f->complete = false;
        return f;
    };
    EXPECT_FALSE(TBFAPI(p).BluetoothAPIs().Contains(baWinSock));
    p.winsock = Hand(ws, p.log);
    p.ms = [&] {
        auto f = std::make_unique<FakeMs>(p.log);
        f->radios = 0;
        return f;
    };
    EXPECT_FALSE(TBFAPI(p).BluetoothAPIs().Contains(baWinSock));
}

TEST(Detection, TwoStacksListBlueSoleilFirst) {
    FakeProvider p;
    FakeBlueSoleil* bs = nullptr;
    FakeMs* ms = nullptr;
    FakeWinsock* ws = nullptr;
    p.ms = Hand(ms, p.log);
    p.winsock = Hand(ws, p.log);
    p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(p.log);
        // The local query is expected with mask 15 and with the Size field already set to 124. The
        // radio it reports carries the name BS.
        f->local = [](uint32_t mask, babi::bluesoleil::DeviceInfoEx& info) {
            EXPECT_EQ(mask, 15u);
            EXPECT_EQ(info.Size, 124u);
            info.Address[0] = 0x01;
            std::memcpy(info.Name, "BS", 3);
            return 1u;
        };
        f->inquire = [](uint8_t, uint32_t& length, MutableByteSpan) {
            length = 0;
            return 1u;
        };
        bs = f.get();
        return f;
    };
    // Both stacks load, and the radio list follows the stacks' order: BlueSoleil's radio first,
    // then the Microsoft one with the address the fake reports.
    TBFAPI api(p);
    EXPECT_TRUE(api.BluetoothAPIs().Contains(baBlueSoleil));
    EXPECT_TRUE(api.BluetoothAPIs().Contains(baWinSock));
    EXPECT_TRUE(api.Transports().Contains(atBluetooth));
    TBFBluetoothDiscovery d(api);
    const auto radios = d.EnumRadios();
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(radios[0].API, baBlueSoleil);
    EXPECT_EQ(radios[0].Name, "BS");
    EXPECT_EQ(radios[1].API, baWinSock);
    EXPECT_EQ(radios[1].Address, "(AA:BB:CC:DD:00:64)");
    EXPECT_EQ(radios[1].Name, "M");
    // No radio given: the first one, BlueSoleil's, serves; an empty inquiry.
    p.log.Clear();
    // The inquiry fake returns no records, so the device list is present and empty rather than
    // absent.
    const auto devices = d.Discover(nullptr, false, true, false);
    ASSERT_TRUE(devices);
    EXPECT_TRUE(devices->empty());
    EXPECT_TRUE(p.log.Has("BT_InquireDevices(3)"));
}

// A stack that fails to tell its radio (here after it was loaded) lists no
// radio of its own, and the other stacks' radios stay; only when no stack
// lists one does the first failure reach the caller.
TEST(Detection, AStackThatFailsToTellItsRadioHidesNoOther) {
    FakeProvider p;
    FakeBlueSoleil* bs = nullptr;
    FakeWidComm* wd = nullptr;
    FakeToshiba* ts = nullptr;
    FakeMs* ms = nullptr;
    p.blueSoleil = Hand(bs, p.log);
    p.widComm = Hand(wd, p.log);
    p.toshiba = Hand(ts, p.log);
    p.ms = Hand(ms, p.log);
    p.winsock = [&] { return std::make_unique<FakeWinsock>(p.log); };
    TBFAPI api(p);
    ASSERT_EQ(api.BluetoothAPIs(),
              (TBFBluetoothAPIs{baBlueSoleil, baWidComm, baToshiba, baWinSock}));
    // 1: a result code of its own; 2: another exception out of its call.
    int bsFails = 0;
    // The local query succeeds with 1. It returns the result code 3 when bsFails is 1 and throws
    // an exception that is not a BFError when bsFails is 2.
    bs->local = [&](uint32_t, babi::bluesoleil::DeviceInfoEx&) {
        if (bsFails == 2) throw std::runtime_error("the stack's call failed its own way");
        return bsFails ? 3u : 1u;
    };
    // Each call builds a new discovery, so every listing asks all loaded stacks again and reflects
    // the fakes' current state.
    const auto listed = [&] {
        TBFBluetoothDiscovery d(api);
        std::string apis;
        for (const auto& r : d.EnumRadios())
            apis += std::to_string(r.API);
        return apis;
    };
    EXPECT_EQ(listed(), "0213"); // BlueSoleil, WidComm, Microsoft, Toshiba
    struct Case {
        const char* failing;
        std::function<void(bool)> fail;
        const char* left;
    };
    // Each case gives the stack that fails, a switch that turns the failure on or off, and the API
    // digits still listed. The switch is turned off after each case, so only one stack fails at a
    // time.
    const Case cases[] = {
        {"Toshiba with an unlisted status", [&](bool f) { ts->localInfoStatus = f ? -5 : 0; },
         "021"},
        {"BlueSoleil with another exception", [&](bool f) { bsFails = f ? 2 : 0; }, "213"},
        {"BlueSoleil", [&](bool f) { bsFails = f ? 1 : 0; }, "213"},
        {"WidComm", [&](bool f) { wd->versionWorks = !f; }, "013"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        c.fail(true);
        // Only the failing stack's digit disappears: Toshiba with status -5 turns 0213 into 021. A
        // foreign exception from BlueSoleil is handled the same way as a result code.
        EXPECT_EQ(listed(), c.left);
        c.fail(false);
    }
    for (const auto& c : cases)
        c.fail(true);
    // All switches are now on. The plain BlueSoleil case ran after the exception case, so bsFails
    // is 1 and BlueSoleil fails with result code 3. With the Microsoft radio count also at 0, no
    // radio is listed, and BlueSoleil's failure, as the first stack asked, is thrown with the
    // not-ready message.
    ms->radios = 0;
    TBFBluetoothDiscovery d(api);
    try {
        d.EnumRadios();
        ADD_FAILURE() << "no stack listed a radio, and no failure was told";
    } catch (const BFError& e) {
        EXPECT_STREQ(e.what(), "Bluetooth Not Ready.");
    }
}

// Refresh releases and loads again; an operation in progress is never cut
// short by it, because it waits for the operation's hold of the stacks.
TEST(Detection, RefreshWaitsForOperations) {
    FakeProvider p;
    std::mutex m;
    std::condition_variable changed;
    bool inquiring = false, refreshing = false;
    // Waits up to 10 seconds for the flag under the mutex and returns whether it was set. The flag
    // is taken by reference so the predicate reads its current value on each wake.
    const auto until = [&](const bool& flag) {
        std::unique_lock lock(m);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return flag; });
    };
    // Sets the flag under the same mutex before notifying, so a waiter cannot test the flag
    // between the change and the notification and miss it.
    const auto raise = [&](bool& flag) {
        {
            std::lock_guard lock(m);
            flag = true;
        }
        changed.notify_all();
    };
    p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(p.log);
        f->local = [](uint32_t, babi::bluesoleil::DeviceInfoEx&) { return 1u; };
        // The inquiry signals that it has begun, then blocks until the refresher thread has raised
        // its flag, so the refresh is requested while the inquiry is still running.
        f->inquire = [&](uint8_t, uint32_t& length, MutableByteSpan) {
            raise(inquiring);
            // Held until a refresh has been asked for meanwhile.
            EXPECT_TRUE(until(refreshing));
            p.log.Add("inquiry ends");
            length = 0;
            return 1u;
        };
        return f;
    };
    TBFAPI api(p);
    TBFBluetoothRadio radio;
    std::thread worker([&] {
        TBFBluetoothDiscovery d(api);
        d.Discover(&radio, false, true, false);
    });
    // The refresher starts only once the inquiry is running, so its Refresh call overlaps the
    // inquiry.
    ASSERT_TRUE(until(inquiring));
    std::thread refresher([&] {
        raise(refreshing);
        api.Refresh();
    });
    worker.join();
    refresher.join();
    const auto lines = p.log.Lines();
    const auto ends = std::find(lines.begin(), lines.end(), "inquiry ends");
    const auto unload = std::find(lines.begin(), lines.end(), "BT_UninitializeLibrary");
    // The inquiry's end must be logged before BlueSoleil is unloaded, and after the refresh the
    // stack is loaded again.
    EXPECT_LT(ends - lines.begin(), unload - lines.begin());
    EXPECT_TRUE(api.BluetoothAPIs().Contains(baBlueSoleil));
}
