#include "bluetooth/bluez/pin_agent.h"

#include "bluetooth/bluez/agent_mailbox.h"
#include "bluetooth/bluez/bus_connection.h"
#include "bluetooth/bluez/pair_jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <time.h>

namespace tumoli::bluez {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAgentInterface = "org.bluez.Agent1";
constexpr const char* kRejected = "org.bluez.Error.Rejected";
constexpr const char* kCanceled = "org.bluez.Error.Canceled";

// What the asker answered, as BlueZ's reply: a negative errno when sd-bus
// could not make or send it.
int ReplyWith(sd_bus_message* call, PinKind kind, uint32_t shown,
              const std::optional<std::string>& pin) {
    if (kind == PinKind::Confirmation) {
        // Only the very digits the device shows confirm: an answer meant
        // for another question never does.
        if (pin && *pin == PasskeyText(shown)) return sd_bus_reply_method_return(call, "");
        return sd_bus_reply_method_errorf(call, kRejected, "Not confirmed");
    }
    const auto passkey = pin && kind == PinKind::Passkey ? PasskeyOfPin(*pin) : std::nullopt;
    if (pin && kind == PinKind::PinCode && !pin->empty())
        return sd_bus_reply_method_return(call, "s", pin->c_str());
    if (passkey) return sd_bus_reply_method_return(call, "u", *passkey);
    return sd_bus_reply_method_errorf(call, kRejected, "No PIN for this device");
}

// Every kept call gets its one reply: an answer sd-bus refuses to put into
// a reply (a PIN that is not UTF-8) refuses, rather than leave BlueZ
// waiting for its own time-out.
void Reply(sd_bus_message* call, PinKind kind, uint32_t shown,
           const std::optional<std::string>& pin) {
    if (ReplyWith(call, kind, shown, pin) < 0)
        sd_bus_reply_method_errorf(call, kRejected, "The answer could not be sent");
}

} // namespace

std::optional<uint32_t> PasskeyOfPin(const std::string& pin) {
    if (pin.empty() || pin.size() > 6) return std::nullopt;
    uint32_t v = 0;
    for (char c : pin) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

std::string PasskeyText(uint32_t passkey) {
    char text[12];
    std::snprintf(text, sizeof text, "%06u", passkey % 1000000);
    return text;
}

// Shared by a reply's copies, on whatever threads hold them.
struct PinReply::Slot {
    // Set when the reply is made, read-only after.
    std::shared_ptr<AgentMailbox> Mailbox;
    uint64_t Id;
    // Any thread: the first answer wins, later ones are dropped.
    std::atomic<bool> Given{false};
    ~Slot() {
        if (!Given.exchange(true)) Mailbox->PostAnswer(Id, std::nullopt);
    }

    // Whether BlueZ stopped waiting unanswered, and whom to tell.
    std::mutex Mutex; // guards the two below
    bool Ended = false;
    std::function<void()> OnEnded;

    // The agent's loop, or the thread that stops it.
    void End() {
        std::function<void()> hook;
        {
            std::lock_guard lock(Mutex);
            if (Ended) return;
            Ended = true;
            hook = std::move(OnEnded);
        }
        Tell(hook);
    }
    static void Tell(const std::function<void()>& hook) {
        if (!hook) return;
        try {
            hook();
        } catch (...) {
            // Only a courtesy to the asker: BlueZ has its answer already.
        }
    }
};

PinReply::PinReply(std::shared_ptr<AgentMailbox> mailbox, uint64_t id)
    : slot_(std::make_shared<Slot>()) {
    slot_->Mailbox = std::move(mailbox);
    slot_->Id = id;
}

void PinReply::operator()(std::optional<std::string> pin) const {
    if (!slot_->Given.exchange(true)) slot_->Mailbox->PostAnswer(slot_->Id, std::move(pin));
}

void PinReply::OnEnded(std::function<void()> ended) const {
    {
        std::lock_guard lock(slot_->Mutex);
        if (!slot_->Ended) {
            slot_->OnEnded = std::move(ended);
            return;
        }
    }
    Slot::Tell(ended);
}

struct PinAgent::Impl {
    // A BlueZ request kept until the asker answers or it ends.
    struct Pending {
        sd_bus_message* Call; // a reference of ours until answered
        PinKind Kind;
        uint32_t Shown;
        Clock::time_point Deadline;
        std::weak_ptr<PinReply::Slot> Asked; // told when it ends unanswered
    };

    // Set by Start before the loop runs, read-only after.
    AgentOptions Options;
    PinAsker Asker;
    // Shared with the replies still out and with Pair's callers.
    const std::shared_ptr<AgentMailbox> Mailbox = std::make_shared<AgentMailbox>();

    // The loop thread's while it runs; Start's thread before it starts and
    // Stop's after it ended.
    std::unique_ptr<BusConnection> Bus;
    sd_bus_slot* ObjectSlot = nullptr;
    sd_bus_slot* OwnerSlot = nullptr;
    std::string BluezOwner;              // unique name of org.bluez's owner
    std::map<uint64_t, Pending> Waiting; // by request id
    uint64_t NextId = 0;
    PairJobs Pairs;
    bool BusLost = false;
    bool Registered = false;

    std::thread Loop; // Start's thread and Stop's
    std::once_flag Stopped;

    ~Impl() {
        Stop();
        sd_bus_slot_unref(OwnerSlot);
        sd_bus_slot_unref(ObjectSlot);
    }

    // Any thread but the loop's; the first call does it, later ones wait
    // for it.
    void Stop() {
        std::call_once(Stopped, [this] { StopOnce(); });
    }

    void StopOnce() {
        if (Loop.joinable()) {
            Mailbox->Stop();
            Loop.join();
        }
        while (!Waiting.empty())
            End(Waiting.begin(), "The agent is going away");
        // BlueZ hears the cancels now, not after the unregistration below.
        if (Bus && !BusLost) sd_bus_flush(Bus->Get());
        Pairs.CancelAll();
        // Asked for while the loop was ending: never started.
        for (auto& job : Mailbox->TakePairs())
            job->Finish(ECANCELED);
        if (Bus && Registered && !BusLost) {
            // Bounded by the call time-out: an unregister nobody answers is moot.
            Bus->Call(kAgentManagerPath, kAgentManagerInterface, "UnregisterAgent",
                      Options.ObjectPath);
            Registered = false;
        }
    }

    // Answers "Canceled" to a request that ends unanswered, and tells its
    // asker.
    std::map<uint64_t, Pending>::iterator End(std::map<uint64_t, Pending>::iterator it,
                                              const char* why) {
        sd_bus_reply_method_errorf(it->second.Call, kCanceled, "%s", why);
        sd_bus_message_unref(it->second.Call);
        const auto asked = it->second.Asked.lock();
        it = Waiting.erase(it);
        if (asked) asked->End();
        return it;
    }

    // Nothing once registered; else the D-Bus error name BlueZ refused with.
    std::optional<std::string> Register() {
        sd_bus_error e = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(Bus->Get(), kBluezService, kAgentManagerPath,
                                         kAgentManagerInterface, "RegisterAgent", &e, nullptr, "os",
                                         Options.ObjectPath.c_str(), Options.Capability.c_str());
        std::optional<std::string> refused;
        if (r < 0) refused = e.name ? e.name : "org.freedesktop.DBus.Error.Failed";
        sd_bus_error_free(&e);
        if (refused) return refused;
        Registered = true;
        // Not being the default leaves us an agent all the same.
        if (Options.BecomeDefault)
            Bus->Call(kAgentManagerPath, kAgentManagerInterface, "RequestDefaultAgent",
                      Options.ObjectPath);
        return std::nullopt;
    }

    // The handlers below run on the loop thread, inside sd_bus_process.

    bool FromBluez(sd_bus_message* m) const {
        const char* sender = sd_bus_message_get_sender(m);
        return sender && !BluezOwner.empty() && BluezOwner == sender;
    }

    int OnPinRequest(sd_bus_message* m, PinKind kind) {
        if (!FromBluez(m)) return sd_bus_reply_method_errorf(m, kRejected, "Not from BlueZ");
        const char* path = nullptr;
        uint32_t shown = 0;
        if (sd_bus_message_read_basic(m, 'o', &path) < 0) return -EINVAL;
        if (kind == PinKind::Confirmation && sd_bus_message_read_basic(m, 'u', &shown) < 0)
            return -EINVAL;
        const auto address = AddressOfDevicePath(path ? path : "");
        if (!address) return sd_bus_reply_method_errorf(m, kRejected, "Unknown device");
        // A flood of requests does not reach the user. Only those BlueZ
        // still waits for count: one that ended is no longer asked.
        if (Waiting.size() >= static_cast<size_t>(std::max(Options.MaxAsking, 0)))
            return sd_bus_reply_method_errorf(m, kRejected, "Too many requests at once");
        const uint64_t id = ++NextId;
        PinReply reply(Mailbox, id);
        Waiting[id] = {sd_bus_message_ref(m), kind, shown,
                       Clock::now() + std::chrono::milliseconds(Options.ReplyDeadlineMs),
                       reply.slot_};
        try {
            Asker(*address, kind, shown, std::move(reply));
        } catch (...) {
            // A failing asker refuses: its reply, dropped unanswered, says so.
        }
        return 1; // answered when the asker's answer comes through the mailbox
    }

    int OnCancel(sd_bus_message* m) {
        if (FromBluez(m))
            while (!Waiting.empty())
                End(Waiting.begin(), "Canceled by BlueZ");
        return sd_bus_reply_method_return(m, "");
    }

    int OnRelease(sd_bus_message* m) {
        // Nothing here is kept beyond the registration.
        return sd_bus_reply_method_return(m, "");
    }

    // BlueZ's device path of a request to show a code, when it is BlueZ's.
    bool DisplayRequestHeard(sd_bus_message* m) const {
        const char* path = nullptr;
        return FromBluez(m) && sd_bus_message_read_basic(m, 'o', &path) >= 0 &&
               AddressOfDevicePath(path ? path : "");
    }

    int OnDisplayPinCode(sd_bus_message* m) {
        // Nothing here shows a code: refused, the pairing fails now rather
        // than wait for a code the user cannot see and type on the phone.
        if (!DisplayRequestHeard(m)) return sd_bus_reply_method_errorf(m, kRejected, "Not heard");
        return sd_bus_reply_method_errorf(m, kRejected, "No display for a PIN code");
    }

    int OnDisplayPasskey(sd_bus_message* m) {
        // Not shown either; BlueZ waits for no answer to this one (the
        // passkey comes again with each key the phone's user presses).
        if (!DisplayRequestHeard(m)) return sd_bus_reply_method_errorf(m, kRejected, "Not heard");
        return sd_bus_reply_method_return(m, "");
    }

    int OnRefused(sd_bus_message* m) {
        return sd_bus_reply_method_errorf(m, kRejected, "This computer serves nothing");
    }

    int OnOwnerChanged(sd_bus_message* m) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name ||
            std::strcmp(name, kBluezService) != 0)
            return 0;
        BluezOwner = after ? after : "";
        // A restarted bluetoothd knows no agents: register again, without
        // waiting for the answer on this thread.
        if (!BluezOwner.empty()) {
            sd_bus_call_method_async(Bus->Get(), nullptr, kBluezService, kAgentManagerPath,
                                     kAgentManagerInterface, "RegisterAgent", nullptr, nullptr,
                                     "os", Options.ObjectPath.c_str(), Options.Capability.c_str());
            if (Options.BecomeDefault)
                sd_bus_call_method_async(Bus->Get(), nullptr, kBluezService, kAgentManagerPath,
                                         kAgentManagerInterface, "RequestDefaultAgent", nullptr,
                                         nullptr, "o", Options.ObjectPath.c_str());
        }
        return 0;
    }

    // The loop's own steps.

    // Answers BlueZ with what the asker answered, if still wanted.
    void Deliver() {
        for (auto& [id, pin] : Mailbox->TakeAnswers()) {
            const auto it = Waiting.find(id);
            if (it == Waiting.end()) continue; // canceled or overdue meanwhile
            Reply(it->second.Call, it->second.Kind, it->second.Shown, pin);
            sd_bus_message_unref(it->second.Call);
            Waiting.erase(it);
        }
    }

    // Ends every request due by `now`.
    void Expire(Clock::time_point now) {
        for (auto it = Waiting.begin(); it != Waiting.end();)
            it = it->second.Deadline > now ? std::next(it) : End(it, "No answer in time");
    }

    int PollTimeoutMs() const {
        int64_t ms = -1;
        if (!Waiting.empty()) {
            auto first = Clock::time_point::max();
            for (const auto& [id, p] : Waiting)
                first = std::min(first, p.Deadline);
            ms = std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now())
                           .count() +
                       1);
        }
        uint64_t at = 0;
        if (!BusLost && sd_bus_get_timeout(Bus->Get(), &at) >= 0 && at != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1000000 +
                                   static_cast<uint64_t>(now.tv_nsec) / 1000;
            const int64_t busMs = at > nowUs ? static_cast<int64_t>((at - nowUs + 999) / 1000) : 0;
            ms = ms < 0 ? busMs : std::min(ms, busMs);
        }
        return static_cast<int>(std::min<int64_t>(ms, 60000));
    }

    void Run() {
        while (!Mailbox->Stopping()) {
            if (!BusLost) {
                int r;
                while ((r = sd_bus_process(Bus->Get(), nullptr)) > 0) {
                }
                // The bus is gone: nothing can be asked or answered any more.
                if (r < 0) BusLost = true;
            }
            Deliver();
            Expire(Clock::now());
            Pairs.ReleaseAnswered();
            Pairs.Start(BusLost ? nullptr : Bus->Get(), Mailbox->TakePairs());
            pollfd fds[2] = {{Mailbox->Fd(), POLLIN, 0}, {-1, 0, 0}};
            if (!BusLost) {
                fds[1].fd = sd_bus_get_fd(Bus->Get());
                fds[1].events = static_cast<short>(sd_bus_get_events(Bus->Get()));
            }
            if (::poll(fds, 2, PollTimeoutMs()) > 0 && (fds[0].revents & POLLIN)) Mailbox->Drain();
        }
    }
};

namespace {

PinAgent::Impl* Self(void* userdata) {
    return static_cast<PinAgent::Impl*>(userdata);
}

int RequestPinCode(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnPinRequest(m, PinKind::PinCode);
}
int RequestPasskey(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnPinRequest(m, PinKind::Passkey);
}
int RequestConfirmation(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnPinRequest(m, PinKind::Confirmation);
}
int Cancel(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnCancel(m);
}
int Release(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnRelease(m);
}
int DisplayPinCode(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnDisplayPinCode(m);
}
int DisplayPasskey(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnDisplayPasskey(m);
}
int Refused(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnRefused(m);
}
int OwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return Self(userdata)->OnOwnerChanged(m);
}

const sd_bus_vtable kAgentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", Release, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPinCode", "o", "s", RequestPinCode, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPinCode", "os", "", DisplayPinCode, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPasskey", "o", "u", RequestPasskey, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPasskey", "ouq", "", DisplayPasskey, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestConfirmation", "ou", "", RequestConfirmation, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestAuthorization", "o", "", Refused, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AuthorizeService", "os", "", Refused, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", Cancel, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

} // namespace

PinAgent::PinAgent(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PinAgent::~PinAgent() = default;

void PinAgent::Stop() {
    impl_->Stop();
}

int PinAgent::Pair(const std::string& devicePath, int timeoutMs) {
    auto job = std::make_shared<PairJob>();
    job->Path = devicePath;
    job->TimeoutUs = static_cast<uint64_t>(timeoutMs) * 1000;
    if (!impl_->Mailbox->PostPair(job)) return ECANCELED;
    // The bus's own time-out ends the call; this one covers a loop that
    // cannot get to it.
    return job->Wait(timeoutMs + 2000);
}

std::unique_ptr<PinAgent> PinAgent::Start(const AgentOptions& options, PinAsker asker,
                                          std::string* error) {
    auto impl = std::make_unique<Impl>();
    impl->Options = options;
    impl->Asker = std::move(asker);
    const auto fail = [error](std::string why) -> std::unique_ptr<PinAgent> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!impl->Mailbox->Ok()) return fail("org.freedesktop.DBus.Error.NoMemory");
    impl->Bus = BusConnection::OpenSystem(options.CallTimeoutMs);
    if (!impl->Bus) return fail("org.freedesktop.DBus.Error.NoServer");
    sd_bus* bus = impl->Bus->Get();
    if (sd_bus_add_object_vtable(bus, &impl->ObjectSlot, options.ObjectPath.c_str(),
                                 kAgentInterface, kAgentVtable, impl.get()) < 0 ||
        sd_bus_add_match(bus, &impl->OwnerSlot,
                         "type='signal',sender='org.freedesktop.DBus',"
                         "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                         "arg0='org.bluez'",
                         OwnerChanged, impl.get()) < 0)
        return fail("org.freedesktop.DBus.Error.Failed");
    impl->BluezOwner = NameOwner(bus, kBluezService);
    if (impl->BluezOwner.empty()) return fail("org.freedesktop.DBus.Error.ServiceUnknown");
    if (std::optional<std::string> refused = impl->Register()) return fail(*refused);
    impl->Loop = std::thread([self = impl.get()] { self->Run(); });
    return std::unique_ptr<PinAgent>(new PinAgent(std::move(impl)));
}

} // namespace tumoli::bluez
