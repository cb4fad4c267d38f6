#include "bluetooth/bluez/auth_registrations.h"

#include "bluetooth/bluez/bluez_discovery.h"
#include "bluetooth/bluez/ms_records.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace tumoli::bluez {
namespace {

namespace ms = bluetooth::abi::ms;

constexpr size_t kMaxPinBytes = 16;

// The request this thread is answering through a callback, and the PIN the
// callback's response gave.
struct Answering {
    TBFAddress Device;
    PinKind Kind;
    uint32_t Shown;
    std::optional<std::string> Pin;
    const std::atomic<bool>* Ended; // BlueZ no longer waits; may be none
};
thread_local Answering* answering = nullptr;

} // namespace

AuthRegistrations::~AuthRegistrations() {
    std::shared_ptr<PinAgent> agent;
    {
        std::lock_guard lock(mutex_);
        agent = std::move(agent_);
    }
    // No new request once the agent has stopped; then the callbacks still
    // running are waited for, while everything they use stands.
    if (agent) agent->Stop();
    agent.reset();
    callbackThreads_.JoinAll();
}

uint32_t AuthRegistrations::Register(const ms::DeviceInfo* device, void** registration,
                                     ms::AuthCallback callback, void* param) {
    if (!registration || !callback) return kInvalidParameter;
    auto reg = std::make_unique<Registration>(
        Registration{device ? device->Address & 0xFFFFFFFFFFFFull : 0, callback, param});
    std::lock_guard lock(mutex_);
    if (!agent_) {
        // A new agent starts with nothing reached.
        reaching_.clear();
        agent_ = PinAgent::Start(options_(),
                                 [this](const TBFAddress& d, PinKind kind, uint32_t shown,
                                        PinReply reply) { AskOnThread(d, kind, shown, reply); });
        if (!agent_) return kServiceNotActive;
    }
    *registration = reg.get();
    registrations_.push_back(std::move(reg));
    return kSuccess;
}

bool AuthRegistrations::Unregister(void* registration) {
    std::shared_ptr<PinAgent> stopping;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                     [&](const auto& r) { return r.get() == registration; });
        if (it == registrations_.end()) return false;
        registrations_.erase(it);
        if (registrations_.empty()) stopping = std::move(agent_);
    }
    // Stopped outside the lock: a callback may be asking right now. The
    // agent does not wait for it, nor is it waited for here. A bonding
    // under way may still hold the agent: it stops all the same.
    if (stopping) stopping->Stop();
    stopping.reset();
    callbackThreads_.JoinFinished();
    return true;
}

void AuthRegistrations::EndAtExit() {
    std::shared_ptr<PinAgent> agent;
    {
        std::lock_guard lock(mutex_);
        agent = std::move(agent_);
    }
    if (agent) agent->Stop();
    agent.reset();
    callbackThreads_.JoinFinished();
}

bool AuthRegistrations::AnsweringPasskey() {
    return answering && answering->Kind == PinKind::Passkey;
}

int32_t AuthRegistrations::AnsweringConfirmation() {
    return answering && answering->Kind == PinKind::Confirmation
               ? static_cast<int32_t>(answering->Shown % 1000000)
               : -1;
}

void AuthRegistrations::Reach(const TBFAddress& device, std::chrono::milliseconds forHowLong) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    std::erase_if(reaching_, [&](const auto& d) { return d.second <= now; });
    reaching_[AddressValue(device)] = now + forHowLong;
}

bool AuthRegistrations::Reaching(const TBFAddress& device) {
    std::lock_guard lock(mutex_);
    const auto it = reaching_.find(AddressValue(device));
    return it != reaching_.end() && it->second > Clock::now();
}

namespace {

// BlueZ's device once the link it knew it over has ended (or the device
// itself is gone), waiting at most `ms`; nothing when it is gone.
std::optional<BluezDevice> AfterLinkDrop(const TBFAddress& device, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto inventory = ReadInventory();
        const BluezDevice* known = inventory ? inventory->LinkDevice(device) : nullptr;
        if (!known) return std::nullopt;
        if (!known->Connected || std::chrono::steady_clock::now() >= until) return *known;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

int AuthRegistrations::BondFirst(const TBFAddress& device, int timeoutMs, int linkDropMs) {
    // The link's own questions (a phone that lost its key asks again) come
    // once it is under way.
    Reach(device, reachWindow_);
    std::shared_ptr<PinAgent> agent;
    {
        std::lock_guard lock(mutex_);
        agent = agent_;
    }
    // Without an agent of ours the link goes ahead, and BlueZ asks the
    // default agent if the link needs a bonding.
    if (!agent) return 0;
    const auto inventory = ReadInventory();
    const BluezDevice* known = inventory ? inventory->LinkDevice(device) : nullptr;
    if (!known || known->Paired) return 0;
    // The bonding's own questions come while it runs.
    Reach(device, std::chrono::milliseconds(timeoutMs) + reachWindow_);
    int result = agent->Pair(known->Path, timeoutMs);
    if (result == EALREADY) {
        // The passing key of an earlier unbonded link: once that link is
        // down, bond for real. A device BlueZ dropped with the link, or
        // one still held, gets the plain link, which asks what it needs.
        const auto after = AfterLinkDrop(device, linkDropMs);
        result = 0;
        if (after && !after->Paired && !after->Connected) {
            Reach(device, std::chrono::milliseconds(timeoutMs) + reachWindow_);
            result = agent->Pair(after->Path, timeoutMs);
            if (result == EALREADY) result = 0;
        }
    }
    Reach(device, reachWindow_);
    return result;
}

void AuthRegistrations::AskOnThread(const TBFAddress& device, PinKind kind, uint32_t shown,
                                    PinReply reply) {
    // The callback learns that BlueZ stopped waiting when it responds.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    reply.OnEnded([ended] { *ended = true; });
    callbackThreads_.Start([this, device, kind, shown, reply, ended] {
        reply(Ask(device, kind, shown, ended.get()));
    });
}

std::optional<std::string> AuthRegistrations::Ask(const TBFAddress& address, PinKind kind,
                                                  uint32_t shown, const std::atomic<bool>* ended) {
    if (!Reaching(address)) return std::nullopt;
    Registration chosen{};
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_)
            if (r->Filter == 0 || r->Filter == AddressValue(address)) {
                chosen = *r;
                break;
            }
    }
    if (!chosen.Callback) return std::nullopt;

    ms::DeviceInfo info{};
    info.Size = sizeof info;
    BluezDevice known;
    known.Address = address;
    if (const auto inventory = ReadInventory())
        if (const BluezDevice* d = inventory->FindDevice(address)) known = *d;
    FillDeviceInfo(info, known);

    Answering request{address, kind, shown, std::nullopt, ended};
    answering = &request;
    const bool answered = chosen.Callback(chosen.Param, &info) != 0;
    answering = nullptr;
    if (!answered) return std::nullopt;
    return request.Pin;
}

uint32_t AuthRegistrations::Respond(const ms::DeviceInfo* device, const char16_t* pin) {
    if (!device || !pin) return kInvalidParameter;
    if (!answering || AddressValue(answering->Device) != (device->Address & 0xFFFFFFFFFFFFull))
        return kNotFound;
    // BlueZ gave up on the request (or the agent stopped): the response
    // reaches nobody, and the caller hears so.
    if (answering->Ended && answering->Ended->load()) return kCancelled;
    std::string text = WideToUtf8(pin, kMaxPinBytes + 1);
    if (text.empty() || text.size() > kMaxPinBytes) return kInvalidParameter;
    answering->Pin = std::move(text);
    return kSuccess;
}

} // namespace tumoli::bluez
