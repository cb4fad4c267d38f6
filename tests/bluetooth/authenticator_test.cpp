// PIN requests from the stacks' threads answered on the authenticator's
// thread, the agent switch kept and restored, pairing, and the answer
// policy for the device a send aims at.

#include "answer_awaiting_client.h"
#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/pin_answer.h"
#include "fake_stacks.h"
#include "platform/message_loop.h"
#include "platform/registry.h"
#include "records/locks.h"
#include "support/pump.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
using tumoli::platform::Hive;
using tumoli::platform::Registry;

namespace {

const TBFAddress kPhone{0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00};

// Runs a stack callback on a thread of its own, as the stack does, while
// this thread keeps its loop running.
template <class F> auto OnStackThread(F f) {
    std::optional<decltype(f())> result;
    std::atomic<bool> done{false};
    std::thread t([&] {
        result = f();
        done = true;
    });
    PumpUntil([&] { return done.load(); });
    t.join();
    return *result;
}

struct Stacks {
    FakeProvider p;
    FakeBlueSoleil* bs = nullptr;
    FakeMs* ms = nullptr;
    FakeWinsock* ws = nullptr;
    FakeWidComm* wd = nullptr;
    Stacks(bool blueSoleil, bool microsoft, bool widComm = false) {
        if (blueSoleil) p.blueSoleil = Hand(bs, p.log);
        if (microsoft) {
            p.ms = Hand(ms, p.log);
            p.winsock = Hand(ws, p.log);
        }
        if (widComm) p.widComm = Hand(wd, p.log);
    }
};

} // namespace

TEST(Authenticator, BlueSoleilRequestGetsAtMostSixteenBytes) {
    Stacks s(true, false);
    TBFAPI api(s.p);
    TBFAuthenticator auth(api, nullptr);
    std::string asked;
    auth.OnPINRequest = [&](TBFAuthenticator&, const std::string& address, std::string& pin) {
        asked = address;
        pin = "12345678901234567890";
    };
    auth.Open();
    ASSERT_NE(s.bs->callback, nullptr);
    uint8_t length = 0;
    char place[17];
    std::memset(place, 'x', sizeof place);
    const int32_t r = OnStackThread([&] { return s.bs->callback(kPhone.data(), &length, place); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(asked, "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::string(place), "1234567890123456");
    // A character that would straddle byte 16 is left out whole.
    auth.OnPINRequest = [](TBFAuthenticator&, const std::string&, std::string& pin) {
        pin = "123456789012345推";
    };
    EXPECT_EQ(OnStackThread([&] { return s.bs->callback(kPhone.data(), &length, place); }), 1);
    EXPECT_EQ(length, 15);
    EXPECT_EQ(std::string(place), "123456789012345");
    // An empty answer refuses.
    auth.OnPINRequest = [](TBFAuthenticator&, const std::string&, std::string& pin) {
        pin.clear();
    };
    EXPECT_EQ(OnStackThread([&] { return s.bs->callback(kPhone.data(), &length, place); }), 0);
    auth.Close();
    EXPECT_TRUE(s.p.log.Has("BT_RegisterCallback(none)"));
    // After Close the stack's callback answers nothing.
    EXPECT_EQ(TBFAuthenticator::BlueSoleilPinCallback(kPhone.data(), &length, place), 0);
}

TEST(Authenticator, MicrosoftResponseAndRefusal) {
    Stacks s(false, true);
    TempDir dir;
    Registry reg(dir.Path() + "/registry.ini");
    TBFAPI api(s.p, &reg);
    TBFAuthenticator auth(api, nullptr);
    auth.OnPINRequest = [](TBFAuthenticator&, const std::string&, std::string& pin) {
        pin = "0000";
    };
    auth.Open();
    EXPECT_TRUE(s.p.log.Has("BluetoothRegisterForAuthentication(560)"));
    babi::ms::DeviceInfo device{};
    device.Size = sizeof device;
    device.Address = 0x001A2B3C4D5Eull;
    EXPECT_EQ(OnStackThread([&] { return s.ms->callback(s.ms->param, &device); }), 1);
    ASSERT_EQ(s.ms->responses.size(), 1u);
    EXPECT_EQ(s.ms->responses[0], u"0000");
    s.ms->responseResult = 1244;
    EXPECT_EQ(OnStackThread([&] { return s.ms->callback(s.ms->param, &device); }), 0);
    EXPECT_EQ(TBFAuthenticator::MsAuthCallback(nullptr, &device), 0);
    EXPECT_EQ(TBFAuthenticator::MsAuthCallback(&device, &device), 0); // not an authenticator
}

TEST(Authenticator, AgentSwitchIsKeptAndRestored) {
    struct Case {
        std::optional<uint32_t> before;
        uint32_t after;
    };
    for (const Case c : {Case{std::nullopt, 1}, Case{0, 0}, Case{1, 1}}) {
        Stacks s(false, true);
        TempDir dir;
        Registry reg(dir.Path() + "/registry.ini");
        if (c.before) reg.WriteDword(Hive::CurrentUser, kAgentKey, kAgentValue, *c.before);
        TBFAPI api(s.p, &reg);
        TBFAuthenticator auth(api, nullptr);
        auth.Open();
        EXPECT_EQ(reg.ReadDword(Hive::CurrentUser, kAgentKey, kAgentValue), 0u);
        auth.Close();
        EXPECT_EQ(reg.ReadDword(Hive::CurrentUser, kAgentKey, kAgentValue), c.after);
        EXPECT_FALSE(reg.ReadDword(Hive::CurrentUser, kSavedAgentKey, kSavedAgentValue));
    }
}

// A run that ends while the switch is changed: what it left on disk makes
// the next start put the switch back.
TEST(Authenticator, NextStartRestoresASwitchLeftChanged) {
    for (const std::optional<uint32_t> before :
         {std::optional<uint32_t>(1), std::optional<uint32_t>()}) {
        TempDir dir;
        const std::string file = dir.Path() + "/registry.ini";
        const std::string leftBehind = dir.Path() + "/left-behind.ini";
        {
            Stacks s(false, true);
            Registry reg(file);
            if (before) reg.WriteDword(Hive::CurrentUser, kAgentKey, kAgentValue, *before);
            TBFAPI api(s.p, &reg);
            TBFAuthenticator auth(api, nullptr);
            auth.Open();
            // The program ends here, without closing: the file as it is now
            // is what the next start finds.
            std::filesystem::copy_file(file, leftBehind);
        }
        Registry ended(leftBehind);
        ASSERT_EQ(ended.ReadDword(Hive::CurrentUser, kAgentKey, kAgentValue), 0u);
        Stacks s(false, false);
        TBFAPI api(s.p, &ended); // start-up
        EXPECT_EQ(ended.ReadDword(Hive::CurrentUser, kAgentKey, kAgentValue), 1u);
        EXPECT_FALSE(ended.ReadDword(Hive::CurrentUser, kSavedAgentKey, kSavedAgentValue));
    }
}

TEST(Authenticator, OpenAndCloseRules) {
    {
        Stacks s(false, false);
        TBFAPI api(s.p);
        TBFAuthenticator auth(api, nullptr);
        EXPECT_THROW(auth.Open(), BFError); // no Bluetooth transport
        auth.Close();                       // never opened: no stack call
        EXPECT_TRUE(s.p.log.Lines().empty());
        TBFAddress a{};
        auth.Pair(a); // closed: nothing, even without Bluetooth
    }
    {
        Stacks s(true, true);
        s.p.blueSoleil = [&] {
            auto f = std::make_unique<FakeBlueSoleil>(s.p.log);
            f->registerResult = 2;
            return f;
        };
        TBFAPI api(s.p);
        TBFAuthenticator auth(api, nullptr);
        try {
            auth.Open();
            FAIL();
        } catch (const BFError& e) {
            EXPECT_STREQ(e.what(), "System Error.");
        }
        EXPECT_FALSE(auth.Active());
        EXPECT_FALSE(s.p.log.Has("BluetoothRegisterForAuthentication(560)"));
    }
    {
        Stacks s(true, false);
        TBFAPI api(s.p);
        TBFAuthenticator first(api, nullptr), second(api, nullptr);
        first.Open();
        for (auto* a : {&first, &second}) {
            try {
                a->Open();
                ADD_FAILURE();
            } catch (const BFError& e) {
                EXPECT_STREQ(e.what(), "Only one instance of the active Authenticator allowed.");
            }
        }
    }
    {
        // Only Toshiba: opens and registers nothing.
        FakeProvider p;
        p.toshiba = [&] { return std::make_unique<FakeToshiba>(p.log); };
        TBFAPI api(p);
        TBFAuthenticator auth(api, nullptr);
        p.log.Clear();
        auth.Open();
        EXPECT_TRUE(auth.Active());
        EXPECT_TRUE(p.log.Lines().empty());
    }
}

TEST(Authenticator, ReloadRegistersAgain) {
    Stacks s(true, false);
    TBFAPI api(s.p);
    TBFAuthenticator auth(api, nullptr);
    auth.Open();
    s.p.log.Clear();
    api.Refresh();
    const auto lines = s.p.log.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "BT_RegisterCallback(none)");
    EXPECT_EQ(lines.back(), "BT_RegisterCallback(cb)");
    EXPECT_NE(s.bs->callback, nullptr); // the new stack object holds it
}

// A refusal on Open undoes the registrations made before it and raises;
// after a reload the stacks that accept stay registered.
TEST(Authenticator, AMicrosoftRefusalUndoesBlueSoleilOnOpenButNotAfterAReload) {
    const auto refusingMs = [](Stacks& s) {
        return [&s] {
            auto f = std::make_unique<FakeMs>(s.p.log);
            f->registerResult = 5;
            s.ms = f.get();
            return f;
        };
    };
    {
        Stacks s(true, true);
        s.p.ms = refusingMs(s);
        TBFAPI api(s.p);
        TBFAuthenticator auth(api, nullptr);
        s.p.log.Clear();
        try {
            auth.Open();
            FAIL();
        } catch (const BFError& e) {
            EXPECT_STREQ(e.what(), "Access is denied.");
        }
        EXPECT_FALSE(auth.Active());
        EXPECT_EQ(s.p.log.Lines(),
                  (std::vector<std::string>{"BT_RegisterCallback(cb)",
                                            "BluetoothRegisterForAuthentication(560)",
                                            "BT_RegisterCallback(none)"}));
        EXPECT_EQ(s.bs->callback, nullptr);
    }
    {
        Stacks s(true, true);
        TBFAPI api(s.p);
        TBFAuthenticator auth(api, nullptr);
        auth.Open();
        s.p.ms = refusingMs(s);
        api.Refresh();
        EXPECT_TRUE(auth.Active());
        ASSERT_NE(s.bs->callback, nullptr);
        auth.OnPINRequest = [](TBFAuthenticator&, const std::string&, std::string& pin) {
            pin = "5273";
        };
        uint8_t length = 0;
        char place[17] = {};
        EXPECT_EQ(OnStackThread([&] { return s.bs->callback(kPhone.data(), &length, place); }), 1);
        EXPECT_EQ(std::string(place), "5273");
        s.p.log.Clear();
        auth.Close();
        EXPECT_TRUE(s.p.log.Has("BT_RegisterCallback(none)"));
        EXPECT_FALSE(s.p.log.Has("BluetoothUnregisterAuthentication"));
    }
}

// A stack that refuses after a reload leaves the others registered.
TEST(Authenticator, ReloadRegistersWhatItCan) {
    Stacks s(true, true);
    TBFAPI api(s.p);
    TBFAuthenticator auth(api, nullptr);
    auth.Open();
    s.p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(s.p.log);
        f->registerResult = 2;
        return f;
    };
    s.p.log.Clear();
    api.Refresh();
    EXPECT_TRUE(s.p.log.Has("BT_RegisterCallback(cb)"));
    EXPECT_TRUE(s.p.log.Has("BluetoothRegisterForAuthentication(560)"));
    ASSERT_NE(s.ms->callback, nullptr);
    auth.OnPINRequest = [](TBFAuthenticator&, const std::string&, std::string& pin) {
        pin = "0000";
    };
    babi::ms::DeviceInfo device{};
    device.Size = sizeof device;
    device.Address = 0x001A2B3C4D5Eull;
    EXPECT_EQ(OnStackThread([&] { return s.ms->callback(s.ms->param, &device); }), 1);
    auth.Close();
    EXPECT_TRUE(s.p.log.Has("BluetoothUnregisterAuthentication"));
}

// Close waits for a callback still running; meanwhile it keeps answering.
TEST(Authenticator, CloseWaitsForRunningCallbacks) {
    Stacks s(true, false);
    TBFAPI api(s.p);
    TBFAuthenticator auth(api, nullptr);
    auth.OnPINRequest = [&](TBFAuthenticator&, const std::string&, std::string& pin) {
        pin = "1111";
    };
    auth.Open();
    const auto cb = s.bs->callback;
    std::atomic<int32_t> result{-1};
    uint8_t length = 0;
    char place[17] = {};
    tumoli::platform::ProcessMessages();
    std::thread stack([&] { result = cb(kPhone.data(), &length, place); });
    // The request waits in this thread's queue, unanswered, when Close begins.
    ASSERT_TRUE(WaitForQueuedWork());
    auth.Close();
    // The callback had answered before it let go of the authenticator.
    EXPECT_STREQ(place, "1111") << "Close returned before the running callback";
    PumpUntil([&] { return result != -1; });
    stack.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(s.p.log.Has("BT_RegisterCallback(none)"));
}

TEST(Authenticator, PairAsksThroughTheMainWindow) {
    Stacks s(false, false, true);
    TBFAPI api(s.p);
    RecordingPort port;
    TBFAuthenticator auth(api, &port);
    auth.Open();
    port.pins = {std::nullopt, std::string("4321"), std::string("4321")};
    auth.Pair(kPhone); // Cancel: no bond attempt
    EXPECT_FALSE(s.p.log.Has("WD_Bond(4321)"));
    auth.Pair(kPhone);
    EXPECT_TRUE(s.p.log.Has("WD_Bond(4321)"));
    EXPECT_EQ(port.Calls().front(), "RequestPin((00:1A:2B:3C:4D:5E))");
    s.wd->bondResult = 5;
    try {
        auth.Pair(kPhone);
        FAIL();
    } catch (const BFError& e) {
        EXPECT_STREQ(e.what(), "Unable pairing with device.");
    }
    s.wd->bonded = true;
    s.p.log.Clear();
    auth.Pair(kPhone); // bonded: no PIN asked
    EXPECT_EQ(s.p.log.Lines(), std::vector<std::string>{"WD_BondQuery"});
    EXPECT_EQ(port.Calls().size(), 3u);
}

TEST(PinAnswer, OnlyTheTargetIsAnsweredWithoutAQuestion) {
    RecordingPort port;
    EXPECT_EQ(EffectivePin(""), "5273");
    EXPECT_EQ(EffectivePin("0000"), "0000");
    PinAnswer answer(port, "");
    {
        PinTarget target(answer, "(00:1A:2B:3C:4D:5E)");
        EXPECT_EQ(answer.Answer("(00:1a:2b:3c:4d:5e)"), "5273");
        EXPECT_TRUE(port.Calls().empty());
        EXPECT_EQ(answer.Answer("(66:55:44:33:22:11)"), ""); // Cancel refuses
        EXPECT_EQ(port.Calls(), std::vector<std::string>{"RequestPin((66:55:44:33:22:11))"});
    }
    port.pins = {std::string("9999")};
    EXPECT_EQ(answer.Answer("(00:1A:2B:3C:4D:5E)"), "9999"); // no send aims at it now
    PinAnswer configured(port, "0000");
    PinTarget target(configured, "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(configured.Answer("(00:1A:2B:3C:4D:5E)"), "0000");
}

// A number to confirm is put to the user for the device aimed at only; a
// device no send aims at is refused without a question.
TEST(PinAnswer, ANumberToConfirmIsPutToTheUserForTheTargetOnly) {
    RecordingPort port;
    PinAnswer answer(port, "");
    EXPECT_FALSE(answer.Confirm("(00:1A:2B:3C:4D:5E)", "002468"));
    EXPECT_TRUE(port.Calls().empty());
    PinTarget target(answer, "(00:1A:2B:3C:4D:5E)");
    EXPECT_FALSE(answer.Confirm("(66:55:44:33:22:11)", "002468"));
    EXPECT_TRUE(port.Calls().empty());
    port.confirmations = {true, false};
    EXPECT_TRUE(answer.Confirm("(00:1a:2b:3c:4d:5e)", "002468"));
    EXPECT_FALSE(answer.Confirm("(00:1A:2B:3C:4D:5E)", "135790"));
    EXPECT_EQ(port.Calls(),
              (std::vector<std::string>{"ConfirmPasskey((00:1a:2b:3c:4d:5e),002468)",
                                        "ConfirmPasskey((00:1A:2B:3C:4D:5E),135790)"}));
}

// The stack asks to confirm through the window message with the six digits
// in the block; the handler's answer of those digits goes back, anything
// else (or no handler but a port that cancels) refuses.
TEST(Authenticator, AConfirmationCarriesItsNumberToTheHandler) {
    Stacks s(false, false, true);
    TBFAPI api(s.p);
    RecordingPort port;
    TBFAuthenticator auth(api, &port);
    std::vector<std::string> seen;
    const auto ask = [&](const char* digits) {
        uint8_t block[kPinRequestBlockSize] = {};
        std::memcpy(block, digits, std::strlen(digits));
        std::memcpy(block + kMaxPinBytes, "(00:1A:2B:3C:4D:5E)", 19);
        tumoli::platform::SendMessage(auth.Window(), BFM_PIN_REQUEST, kConfirmRequestAsk,
                                      reinterpret_cast<tumoli::platform::LPARAM>(block));
        return std::string(reinterpret_cast<const char*>(block));
    };
    port.confirmations = {true, false};
    EXPECT_EQ(ask("002468"), "002468"); // the window's OK
    EXPECT_EQ(ask("002468"), "");       // its Cancel
    EXPECT_EQ(ask(""), "");             // nothing to confirm: not even asked
    EXPECT_EQ(port.Calls(),
              (std::vector<std::string>{"ConfirmPasskey((00:1A:2B:3C:4D:5E),002468)",
                                        "ConfirmPasskey((00:1A:2B:3C:4D:5E),002468)"}));
    auth.OnPINRequest = [&](TBFAuthenticator& a, const std::string&, std::string& pin) {
        seen.push_back(a.ConfirmingNumber());
        pin = a.ConfirmingNumber() == "135790" ? "135790" : "1111";
    };
    EXPECT_EQ(ask("135790"), "135790");
    EXPECT_EQ(ask("246800"), "1111"); // the handler's own answer stands; the stack judges it
    EXPECT_EQ(seen, (std::vector<std::string>{"135790", "246800"}));
    EXPECT_TRUE(auth.ConfirmingNumber().empty());
}

// The thread that answers PIN requests never waits for a reload, which
// waits for its answers: a plain hold there throws at once, the pumping
// hold handles the thread's messages until the reload is over. Once the
// authenticator is closed its thread waits like any other.
TEST(Authenticator, ItsThreadThrowsOnABlockingHoldAndPumpsThroughAReload) {
    using namespace tumoli::platform;
    constexpr UINT kAnswer = WM_USER + 7;
    Stacks s(true, false);
    TBFAPI api(s.p);
    RecordingPort port;
    TBFAuthenticator auth(api, &port);
    auth.Open();
    AnswerAwaitingClient client;
    api.AddClient(&client);
    FunctionWindow window([&](UINT msg, WPARAM, LPARAM) {
        if (msg == kAnswer) client.answered.Set();
        return LRESULT{0};
    });
    std::atomic<bool> reloaded{false};
    std::thread reload([&] { reloaded = api.Refresh(); });
    ASSERT_TRUE(client.reloading.Wait(5000));

    EXPECT_THROW({ StackUse use(api); }, std::logic_error);
    ASSERT_TRUE(PostMessage(window.Handle(), kAnswer, 0, 0));
    {
        StackUse use(api, StackUse::Pumping);
        EXPECT_TRUE(client.answeredInTime);
    }
    reload.join();
    EXPECT_TRUE(reloaded);

    auth.Close();
    client.reloading.Reset();
    client.answered.Reset();
    std::thread again([&] { api.Refresh(); });
    ASSERT_TRUE(client.reloading.Wait(5000));
    client.answered.Set();
    { StackUse use(api); } // waits for the reload's end
    again.join();
    api.RemoveClient(&client);
}

// The stacks' gate takes its place in the lock order: after the radio,
// before the lists.
TEST(Authenticator, TheStackGateRanksBetweenTheRadioAndTheTaskLock) {
    Stacks s(true, false);
    TBFAPI api(s.p);
    {
        std::lock_guard radio(tumoli::records::RadioLock());
        StackUse use(api);
        std::lock_guard task(tumoli::records::TaskLock());
    }
    std::lock_guard task(tumoli::records::TaskLock());
    EXPECT_THROW({ StackUse use(api); }, std::logic_error);
    EXPECT_THROW({ StackUse use(api, StackUse::Pumping); }, std::logic_error);
    EXPECT_THROW(api.Refresh(), std::logic_error);
}
