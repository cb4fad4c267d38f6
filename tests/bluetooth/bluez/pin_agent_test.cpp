// Our Agent1 against the mock bluetoothd, on its own: an answer that does
// not come in time is "Canceled" before BlueZ would give up, requests
// beyond the few the user can be asked at once are refused, a request that
// ended tells its asker and makes room, every request gets a reply, the
// agent is gone from BlueZ when it stops (without waiting for an answer
// still out), and a bluetoothd that restarts finds it registered again. Of
// the requests that reach it, the stack answers only those about a device
// it is reaching, and only for a while; a callback still asking its user
// holds up neither its registration's end (a bonding under way included)
// nor the program's exit.

#include "bluetooth/bluez/auth_registrations.h"
#include "bluetooth/bluez/pin_agent.h"
#include "bluez_peers.h"
#include "support/child_process.h"
#include "support/pump.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <systemd/sd-bus.h>
#include <thread>

using namespace tumoli::bluez;
using namespace tumoli::test;

namespace {

// An asker that keeps every request until the test lets them go, then
// answers "1234" (and answers at once after that); it counts the requests
// it was told had ended.
struct HeldAsker {
    std::mutex mutex;
    bool release = false;
    std::vector<PinReply> held;
    std::atomic<int> asked{0}, returned{0}, ended{0};
    PinAsker Asker() {
        return [this](const TBFAddress&, PinKind, uint32_t, PinReply reply) {
            ++asked;
            reply.OnEnded([this] { ++ended; });
            std::lock_guard lock(mutex);
            if (!release) {
                held.push_back(reply);
                return;
            }
            ++returned;
            reply("1234");
        };
    }
    void Release() {
        std::vector<PinReply> replies;
        {
            std::lock_guard lock(mutex);
            release = true;
            replies.swap(held);
        }
        for (const PinReply& reply : replies) {
            ++returned;
            reply("1234");
        }
    }
};

std::string AskOnThread(MockBluetoothd& mock, const char* method) {
    std::string reply;
    RunWhilePumping([&] { reply = mock.AskAgent(method, "hci0", "00:1A:2B:3C:4D:5E"); }, 30000);
    return reply;
}

// A mock bluetoothd with an adapter and a phone, on a private bus that is
// the system bus for the test.
struct AgentWorld {
    AgentWorld() {
        ok = mock.Running() && !mock.AddAdapter("hci0", "pc").empty() &&
             mock.AddPhone("hci0", "00:1A:2B:3C:4D:5E", "N73", 0x5A020C, false, false);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    }
    ~AgentWorld() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    PrivateSystemBus bus;
    MockBluetoothd mock{bus};
    bool ok = false;
};

// The stack's authentication callback of a program that answers every
// request with one PIN, counting the calls.
struct Answering {
    Answering(AuthRegistrations& registrations, const char16_t* answer) {
        self = &registrations;
        pin = answer;
        calls = 0;
    }
    static tumoli::bluetooth::abi::BOOL32 Callback(void*,
                                                   tumoli::bluetooth::abi::ms::DeviceInfo* device) {
        ++calls;
        return self->Respond(device, pin) == AuthRegistrations::kSuccess;
    }
    static inline AuthRegistrations* self = nullptr;
    static inline const char16_t* pin = u"";
    static inline std::atomic<int> calls{0};
};

// The threads this process runs now.
size_t ThreadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Runs the call on a thread of its own; true when it returned within the
// time-out (the thread is joined either way).
bool ReturnsWithin(const std::function<void()>& call, int timeoutMs) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        call();
        done = true;
    });
    const bool inTime = PumpUntil([&] { return done.load(); }, timeoutMs);
    t.join();
    return inTime;
}

// The errors agents answered the mock, once there is one (or after 10 s).
std::vector<std::string> AgentErrorsOnceAny(MockBluetoothd& mock) {
    std::vector<std::string> errors;
    PumpUntil(
        [&] {
            errors = mock.AgentErrors();
            return !errors.empty();
        },
        10000);
    return errors;
}

} // namespace

TEST(PinAgent, AnAnswerThatDoesNotComeInTimeIsCanceled) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    MockBluetoothd& mock = world.mock;
    HeldAsker held;
    AgentOptions options;
    options.BecomeDefault = true; // asked about pairings from the device's side
    options.ReplyDeadlineMs = 300;
    std::string error;
    auto agent = PinAgent::Start(options, held.Asker(), &error);
    ASSERT_TRUE(agent) << error;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AskOnThread(mock, "RequestPinCode"), "error:org.bluez.Error.Canceled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(held.asked, 1);
    // The late answer goes nowhere; the agent still serves the next request.
    held.Release();
    EXPECT_EQ(AskOnThread(mock, "RequestPinCode"), "1234");

    agent.reset();
    EXPECT_TRUE(mock.Agents().empty());
}

TEST(PinAgent, RequestsBeyondTheFewAskedAtOnceAreRefused) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    MockBluetoothd& mock = world.mock;
    HeldAsker held;
    AgentOptions options;
    options.BecomeDefault = true;
    options.MaxAsking = 2;
    auto agent = PinAgent::Start(options, held.Asker());
    ASSERT_TRUE(agent);

    std::string first, second;
    std::thread a([&] { first = mock.AskAgent("RequestPinCode", "hci0", "00:1A:2B:3C:4D:5E"); });
    std::thread b([&] { second = mock.AskAgent("RequestPinCode", "hci0", "00:1A:2B:3C:4D:5E"); });
    EXPECT_TRUE(PumpUntil([&] { return held.asked == 2; }, 10000));
    EXPECT_EQ(AskOnThread(mock, "RequestPinCode"), "error:org.bluez.Error.Rejected");
    EXPECT_EQ(held.asked, 2);
    held.Release();
    a.join();
    b.join();
    EXPECT_EQ(first, "1234");
    EXPECT_EQ(second, "1234");
    // Answered, they make room again.
    EXPECT_EQ(AskOnThread(mock, "RequestPinCode"), "1234");
    agent.reset();
}

TEST(PinAgent, ARestartedBluetoothdFindsTheAgentAgain) {
    PrivateSystemBus bus;
    auto mock = std::make_unique<MockBluetoothd>(bus);
    ASSERT_TRUE(mock->Running());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    AgentOptions options;
    options.BecomeDefault = true;
    auto agent = PinAgent::Start(options, [](const TBFAddress&, PinKind, uint32_t,
                                             const PinReply& reply) { reply("5273"); });
    ASSERT_TRUE(agent);
    ASSERT_EQ(mock->Agents().size(), 1u);
    // A keyboard and a display: numeric comparison rather than a passkey to type.
    EXPECT_EQ(mock->Agents()[0].Capability, "KeyboardDisplay");

    mock->Stop();
    mock = std::make_unique<MockBluetoothd>(bus);
    ASSERT_TRUE(mock->Running());
    ASSERT_FALSE(mock->AddAdapter("hci0", "pc").empty());
    ASSERT_TRUE(mock->AddPhone("hci0", "00:1A:2B:3C:4D:5E", "N73", 0x5A020C, false, false));
    std::vector<MockBluetoothd::Agent> agents;
    EXPECT_TRUE(PumpUntil(
        [&] {
            agents = mock->Agents();
            return agents.size() == 1 && agents[0].IsDefault;
        },
        10000));
    EXPECT_EQ(agents[0].Capability, "KeyboardDisplay");
    EXPECT_EQ(AskOnThread(*mock, "RequestPinCode"), "5273");
    agent.reset();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// BlueZ asks the default agent about every device that pairs with the
// computer: the stack's callback hears only of a device it began to reach
// (a link, BondFirst), and only within the window after.
TEST(AuthRegistrations, OnlyADeviceTheStackIsReachingIsAnsweredForAWhile) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    namespace ms = tumoli::bluetooth::abi::ms;
    AuthRegistrations registrations(
        [] {
            AgentOptions o;
            o.BecomeDefault = true;
            return o;
        },
        400);
    Answering answering(registrations, u"2468");
    const ms::AuthCallback callback = &Answering::Callback;
    auto& calls = Answering::calls;
    void* handle = nullptr;
    ASSERT_EQ(registrations.Register(nullptr, &handle, callback, nullptr),
              AuthRegistrations::kSuccess);
    const TBFAddress phone = *ParseAddressText("00:1A:2B:3C:4D:5E");
    const TBFAddress other = *ParseAddressText("00:23:45:67:89:AB");

    EXPECT_EQ(registrations.Ask(phone, PinKind::PinCode), std::nullopt);
    world.mock.SetPairMethod("00:1A:2B:3C:4D:5E", "RequestPinCode");
    EXPECT_EQ(registrations.BondFirst(phone, 5000), 0); // bonded, the callback asked
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(registrations.Ask(phone, PinKind::PinCode), "2468");
    EXPECT_EQ(registrations.Ask(other, PinKind::PinCode), std::nullopt);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(PumpUntil([&] { return !registrations.Reaching(phone); }, 5000));
    EXPECT_EQ(registrations.Ask(phone, PinKind::Passkey), std::nullopt);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(registrations.Unregister(handle));

    // Reached while no agent runs: a new agent starts with nothing reached.
    EXPECT_EQ(registrations.BondFirst(other, 5000), 0);
    ASSERT_EQ(registrations.Register(nullptr, &handle, callback, nullptr),
              AuthRegistrations::kSuccess);
    EXPECT_FALSE(registrations.Reaching(other));
    EXPECT_TRUE(registrations.Unregister(handle));
}

// A number to confirm (numeric comparison) reaches the asker with its
// digits; only an answer of exactly those six digits confirms.
TEST(PinAgent, ANumberIsConfirmedOnlyByItsOwnDigits) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    struct Case {
        std::optional<std::string> answer;
        const char* reply;
    };
    const Case cases[] = {
        {"002468", "confirmed"},
        {"2468", "error:org.bluez.Error.Rejected"}, // the number, not its digits
        {"5273", "error:org.bluez.Error.Rejected"}, // a PIN meant for another question
        {std::nullopt, "error:org.bluez.Error.Rejected"},
    };
    std::vector<std::pair<PinKind, uint32_t>> asked;
    std::mutex mutex;
    for (const Case& c : cases) {
        AgentOptions options;
        options.BecomeDefault = true;
        auto agent = PinAgent::Start(
            options, [&](const TBFAddress&, PinKind kind, uint32_t shown, const PinReply& reply) {
                {
                    std::lock_guard lock(mutex);
                    asked.emplace_back(kind, shown);
                }
                reply(c.answer);
            });
        ASSERT_TRUE(agent);
        EXPECT_EQ(AskOnThread(world.mock, "RequestConfirmation:2468"), c.reply)
            << c.answer.value_or("(nothing)");
    }
    ASSERT_EQ(asked.size(), 4u);
    for (const auto& [kind, shown] : asked) {
        EXPECT_EQ(kind, PinKind::Confirmation);
        EXPECT_EQ(shown, 2468u);
    }
    EXPECT_EQ(PasskeyText(2468), "002468");
    EXPECT_EQ(PasskeyText(999999), "999999");
}

// BlueZ answers Pair with AlreadyExists while the key of an earlier link
// that did not bond lives; that key goes with the link. The bonding before
// the next link waits for that link to drop and bonds for real, rather
// than let the link go ahead on a key about to vanish.
TEST(AuthRegistrations, AlreadyPairedByAPassingKeyBondsOnceTheLinkDrops) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    namespace ms = tumoli::bluetooth::abi::ms;
    AuthRegistrations registrations([] { return AgentOptions{}; }, 400);
    Answering answering(registrations, u"5273");
    const ms::AuthCallback callback = &Answering::Callback;
    auto& calls = Answering::calls;
    void* handle = nullptr;
    ASSERT_EQ(registrations.Register(nullptr, &handle, callback, nullptr),
              AuthRegistrations::kSuccess);
    const TBFAddress phone = *ParseAddressText("00:1A:2B:3C:4D:5E");
    ASSERT_TRUE(world.mock.SetPairMethod("00:1A:2B:3C:4D:5E", "PassingKey"));
    int result = -1;
    RunWhilePumping([&] { result = registrations.BondFirst(phone, 5000, 10000); }, 30000);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(world.mock.DevicePaired("hci0", "00:1A:2B:3C:4D:5E"));
    EXPECT_EQ(world.mock.PinAnswers(),
              std::vector<std::string>{"00:1A:2B:3C:4D:5E RequestPinCode 5273"});
    EXPECT_TRUE(registrations.Unregister(handle));
}

// The user never answers, and the agent goes away: BlueZ hears "Canceled"
// at once, the end waits for nobody, and no thread of the agent is left
// behind holding what it used; the answer that finally comes goes nowhere.
TEST(PinAgent, AnAskerThatNeverAnswersHoldsUpNothing) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    const size_t threadsBefore = ThreadCount();
    HeldAsker held;
    AgentOptions options;
    options.BecomeDefault = true;
    auto agent = PinAgent::Start(options, held.Asker());
    ASSERT_TRUE(agent);
    std::string reply;
    std::thread bluetoothd(
        [&] { reply = world.mock.AskAgent("RequestPinCode", "hci0", "00:1A:2B:3C:4D:5E"); });
    ASSERT_TRUE(PumpUntil([&] { return held.asked == 1; }, 10000));

    EXPECT_TRUE(ReturnsWithin([&] { agent.reset(); }, 10000));
    bluetoothd.join();
    EXPECT_EQ(reply, "error:org.bluez.Error.Canceled");
    EXPECT_EQ(ThreadCount(), threadsBefore);
    held.Release();
    EXPECT_EQ(held.returned, 1);
}

// An asker that lets its reply go unanswered, or fails, refuses at once
// rather than at the deadline.
TEST(PinAgent, AReplyDroppedUnansweredRefuses) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    const PinAsker askers[] = {
        [](const TBFAddress&, PinKind, uint32_t, PinReply) {},
        [](const TBFAddress&, PinKind, uint32_t, PinReply) {
            throw std::runtime_error("no window");
        },
    };
    for (const PinAsker& asker : askers) {
        AgentOptions options;
        options.BecomeDefault = true;
        options.ReplyDeadlineMs = 60000;
        auto agent = PinAgent::Start(options, asker);
        ASSERT_TRUE(agent);
        EXPECT_EQ(AskOnThread(world.mock, "RequestPinCode"), "error:org.bluez.Error.Rejected");
    }
}

// The same through the registrations: the program's callback is still
// asking the user when its registration goes away.
TEST(AuthRegistrations, ACallbackThatNeverReturnsHoldsUpNothing) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    namespace ms = tumoli::bluetooth::abi::ms;
    const char* kPaired = "00:23:45:67:89:AB";
    ASSERT_TRUE(world.mock.AddPhone("hci0", kPaired, "E71", 0x5A020C, true, true));
    const size_t threadsBefore = ThreadCount();
    static std::mutex mutex;
    static std::condition_variable released;
    static bool release;
    static std::atomic<int> entered;
    release = false;
    entered = 0;
    const ms::AuthCallback holding = [](void*, ms::DeviceInfo*) -> tumoli::bluetooth::abi::BOOL32 {
        ++entered;
        std::unique_lock lock(mutex);
        released.wait(lock, [] { return release; });
        return 0;
    };
    auto registrations = std::make_unique<AuthRegistrations>([] {
        AgentOptions o;
        o.BecomeDefault = true;
        return o;
    });
    void* handle = nullptr;
    ASSERT_EQ(registrations->Register(nullptr, &handle, holding, nullptr),
              AuthRegistrations::kSuccess);
    // A paired device: reached without a bonding of ours.
    ASSERT_EQ(registrations->BondFirst(*ParseAddressText(kPaired), 5000), 0);
    std::string reply;
    std::thread bluetoothd([&] { reply = world.mock.AskAgent("RequestPinCode", "hci0", kPaired); });
    ASSERT_TRUE(PumpUntil([&] { return entered == 1; }, 10000));

    EXPECT_TRUE(ReturnsWithin([&] { registrations->Unregister(handle); }, 10000));
    bluetoothd.join();
    EXPECT_EQ(reply, "error:org.bluez.Error.Canceled");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    registrations.reset();
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// A program that ends while its callback still asks the user: the stack's
// exit waits for nothing the user holds.
TEST(AuthRegistrations, AnExitIsNotHeldUpByACallbackStillAsking) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    const char* kPaired = "00:23:45:67:89:AB";
    ASSERT_TRUE(world.mock.AddPhone("hci0", kPaired, "E71", 0x5A020C, true, true));
    ChildRun run;
    run.Program = EXIT_WHILE_ASKING;
    run.Args = {SEAM_STACK_DIR, kPaired};
    const int pid = StartChild(run);
    ASSERT_GT(pid, 0);
    // The program returns from main once its callback runs.
    const std::optional<int> status = WaitChild(pid, 20000);
    ASSERT_TRUE(status) << "the exit waited for the callback";
    EXPECT_EQ(*status, 0);
    // The agent left on its own at the exit: BlueZ was told, not cut off.
    const std::string canceled = std::string(kPaired) + " RequestPinCode org.bluez.Error.Canceled";
    EXPECT_EQ(AgentErrorsOnceAny(world.mock), std::vector<std::string>{canceled});
    EXPECT_TRUE(world.mock.Agents().empty());
}

// BlueZ's Agent1 call to `owner` from a connection that is not BlueZ's:
// "ok", or "error:" and the D-Bus error name.
std::string CallAgentAsImpostor(const std::string& owner, const std::string& path,
                                const char* method, const char* signature, const char* device,
                                uint32_t number) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return "error:no bus";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        std::string(signature) == "ouq"
            ? sd_bus_call_method(bus, owner.c_str(), path.c_str(), "org.bluez.Agent1", method,
                                 &error, nullptr, signature, device, number, uint16_t{0})
            : sd_bus_call_method(bus, owner.c_str(), path.c_str(), "org.bluez.Agent1", method,
                                 &error, nullptr, signature, device, "1234");
    std::string result = r >= 0 ? "ok" : std::string("error:") + (error.name ? error.name : "");
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result;
}

// An answer sd-bus cannot put into a reply (a PIN that is not UTF-8) is
// still an answer: BlueZ hears it refused, at once, not its own time-out.
TEST(PinAgent, AnAnswerThatCannotBeSentIsRefused) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    AgentOptions options;
    options.BecomeDefault = true;
    auto agent = PinAgent::Start(options, [](const TBFAddress&, PinKind, uint32_t,
                                             const PinReply& reply) { reply("12\xff"); });
    ASSERT_TRUE(agent);
    EXPECT_EQ(AskOnThread(world.mock, "RequestPinCode"), "error:org.bluez.Error.Rejected");
}

// Nothing here shows a code: a PIN code to show is refused, so the pairing
// fails at once instead of waiting for a code nobody can see; a passkey to
// show (BlueZ expects no answer) is heard from BlueZ only, like the rest.
TEST(PinAgent, CodesToShowAreHeardOnlyFromBluezAndAPinCodeIsRefused) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    AgentOptions options;
    options.BecomeDefault = true;
    std::atomic<int> asked{0};
    auto agent =
        PinAgent::Start(options, [&](const TBFAddress&, PinKind, uint32_t, const PinReply& reply) {
            ++asked;
            reply("1234");
        });
    ASSERT_TRUE(agent);
    EXPECT_EQ(AskOnThread(world.mock, "DisplayPinCode:1234"), "error:org.bluez.Error.Rejected");
    EXPECT_EQ(AskOnThread(world.mock, "DisplayPasskey:2468"), "confirmed");
    const auto agents = world.mock.Agents();
    ASSERT_EQ(agents.size(), 1u);
    const char* device = "/org/bluez/hci0/dev_00_1A_2B_3C_4D_5E";
    EXPECT_EQ(
        CallAgentAsImpostor(agents[0].Owner, agents[0].Path, "DisplayPasskey", "ouq", device, 2468),
        "error:org.bluez.Error.Rejected");
    EXPECT_EQ(
        CallAgentAsImpostor(agents[0].Owner, agents[0].Path, "DisplayPinCode", "os", device, 0),
        "error:org.bluez.Error.Rejected");
    EXPECT_EQ(asked, 0);
}

// A request that ended unanswered (its deadline, BlueZ's Cancel, the
// agent's stop) is "Canceled", its asker is told, so the user's window can
// close, and it no longer holds one of the few places for requests put to
// the user: the next request is asked.
TEST(PinAgent, ARequestThatEndedTellsItsAskerAndFreesItsPlace) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    enum class End { Deadline, Cancel, Stop };
    for (const End end : {End::Deadline, End::Cancel, End::Stop}) {
        SCOPED_TRACE(end == End::Deadline ? "deadline" : end == End::Cancel ? "Cancel" : "stop");
        HeldAsker held;
        AgentOptions options;
        options.BecomeDefault = true;
        options.MaxAsking = 1;
        options.ReplyDeadlineMs = end == End::Deadline ? 300 : 60000;
        auto agent = PinAgent::Start(options, held.Asker());
        ASSERT_TRUE(agent);
        std::string first;
        std::thread bluetoothd(
            [&] { first = world.mock.AskAgent("RequestPinCode", "hci0", "00:1A:2B:3C:4D:5E"); });
        ASSERT_TRUE(PumpUntil([&] { return held.asked == 1; }, 10000));
        EXPECT_EQ(held.ended, 0);
        if (end == End::Cancel) {
            EXPECT_TRUE(world.mock.CancelAgent());
        }
        if (end == End::Stop) agent->Stop();
        bluetoothd.join();
        EXPECT_EQ(first, "error:org.bluez.Error.Canceled");
        EXPECT_TRUE(PumpUntil([&] { return held.ended == 1; }, 10000));
        // A hook given after the end is told at once.
        std::atomic<int> late{0};
        held.held.at(0).OnEnded([&] { ++late; });
        EXPECT_EQ(late, 1);
        if (end == End::Stop) {
            // Stopped: gone from BlueZ although the agent object lives on.
            EXPECT_TRUE(world.mock.Agents().empty());
            EXPECT_EQ(AskOnThread(world.mock, "RequestPinCode"), "error:org.bluez.Error.Failed");
            held.Release();
            continue;
        }

        // The user's window for the first is still open; the second is asked.
        std::string second;
        std::thread again(
            [&] { second = world.mock.AskAgent("RequestPinCode", "hci0", "00:1A:2B:3C:4D:5E"); });
        EXPECT_TRUE(PumpUntil([&] { return held.asked == 2; }, 10000));
        held.Release();
        again.join();
        EXPECT_EQ(second, "1234");
        EXPECT_EQ(held.ended, 1); // answered: not ended
    }
}

// Unregistering stops the agent even while a bonding of ours holds it,
// waiting for a callback that never answers: BlueZ hears "Canceled" and
// the agent is gone, and the bonding ends.
TEST(AuthRegistrations, UnregisteringStopsTheAgentWhileABondingWaits) {
    AgentWorld world;
    ASSERT_TRUE(world.ok);
    namespace ms = tumoli::bluetooth::abi::ms;
    static std::mutex mutex;
    static std::condition_variable released;
    static bool release;
    static std::atomic<int> entered;
    static std::atomic<uint32_t> responded;
    static AuthRegistrations* self;
    release = false;
    entered = 0;
    responded = 0;
    // The user answers, at last.
    const ms::AuthCallback holding = [](void*,
                                        ms::DeviceInfo* device) -> tumoli::bluetooth::abi::BOOL32 {
        ++entered;
        std::unique_lock lock(mutex);
        released.wait(lock, [] { return release; });
        responded = self->Respond(device, u"1234");
        return 1;
    };
    AuthRegistrations registrations([] { return AgentOptions{}; });
    self = &registrations;
    void* handle = nullptr;
    ASSERT_EQ(registrations.Register(nullptr, &handle, holding, nullptr),
              AuthRegistrations::kSuccess);
    const TBFAddress phone = *ParseAddressText("00:1A:2B:3C:4D:5E");
    std::atomic<int> bonded{-1};
    std::thread sender([&] { bonded = registrations.BondFirst(phone, 45000, 0); });
    ASSERT_TRUE(PumpUntil([&] { return entered == 1; }, 10000));

    EXPECT_TRUE(registrations.Unregister(handle));
    EXPECT_EQ(
        AgentErrorsOnceAny(world.mock),
        std::vector<std::string>{"00:1A:2B:3C:4D:5E RequestPinCode org.bluez.Error.Canceled"});
    EXPECT_TRUE(world.mock.Agents().empty());
    EXPECT_TRUE(PumpUntil([&] { return bonded != -1; }, 5000));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    sender.join();
    EXPECT_NE(bonded, 0);
    // Too late, and the program's callback hears so.
    EXPECT_TRUE(PumpUntil([&] { return responded != 0; }, 5000));
    EXPECT_EQ(responded, AuthRegistrations::kCancelled);
}
