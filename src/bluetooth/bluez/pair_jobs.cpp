/*
 * Runs BlueZ Device1.Pair calls asynchronously for callers that wait. Start sends one call per job
 * and files it in underWay_. OnPairReply runs inside sd-bus on the loop thread: it finishes the
 * job with PairResult's code and queues it in answered_, and ReleaseAnswered later frees the
 * call's slot outside the callback. Finish keeps only the first result.
 */
#include "bluetooth/bluez/pair_jobs.h"

#include "bluetooth/bluez/bus_connection.h"

#include <cerrno>
#include <chrono>
#include <systemd/sd-bus.h>

namespace tumoli::bluez {
namespace {

int OnPairReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* job = static_cast<PairJob*>(userdata);
    job->Finish(PairResult(reply));
    // Only queued, because releasing the slot here would free the very call that is running this
    // callback.
    job->Owner->Answered(job);
    return 0;
}

} // namespace

void PairJob::Finish(int result) {
    {
        std::lock_guard lock(mutex_);
        // The first result wins, so later Finish calls change nothing.
        if (!result_) result_ = result;
    }
    done_.notify_all();
}

int PairJob::Wait(int waitMs) {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, std::chrono::milliseconds(waitMs),
                        [&] { return result_.has_value(); }))
        return ETIMEDOUT;
    return *result_;
}

int PairResult(sd_bus_message* reply) {
    if (!sd_bus_message_is_method_error(reply, nullptr)) return 0;
    const sd_bus_error* e = sd_bus_message_get_error(reply);
    const std::string name = e && e->name ? e->name : "";
    // A pairing the phone or the desktop started is under way: the link
    // goes ahead and waits for it.
    if (name == "org.bluez.Error.InProgress") return 0;
    // BlueZ holds a key, but that may be a link's passing one: the caller
    // looks closer.
    if (name == "org.bluez.Error.AlreadyExists") return EALREADY;
    if (name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.Timeout")
        return ETIMEDOUT;
    return EACCES;
}

void PairJobs::Start(sd_bus* bus, std::vector<std::shared_ptr<PairJob>> asked) {
    for (auto& job : asked) {
        sd_bus_message* call = nullptr;
        int r = bus ? sd_bus_message_new_method_call(bus, &call, kBluezService, job->Path.c_str(),
                                                     kDeviceInterface, "Pair")
                    : -ENOTCONN;
        if (r >= 0)
            r = sd_bus_call_async(bus, &job->Slot, call, &OnPairReply, job.get(), job->TimeoutUs);
        sd_bus_message_unref(call);
        if (r < 0) {
            // A missing bus reports ENOTCONN; any failure to build or queue the call reports EIO,
            // so -ENOMEM from sd-bus also becomes EIO.
            job->Finish(r == -ENOTCONN ? ENOTCONN : EIO);
            continue;
        }
        job->Owner = this;
        underWay_[job.get()] = job;
    }
}

void PairJobs::ReleaseAnswered() {
    for (PairJob* raw : answered_) {
        const auto it = underWay_.find(raw);
        if (it == underWay_.end()) continue;
        sd_bus_slot_unref(it->second->Slot);
        it->second->Slot = nullptr;
        underWay_.erase(it);
    }
    answered_.clear();
}

void PairJobs::CancelAll() {
    for (auto& [raw, job] : underWay_) {
        sd_bus_slot_unref(job->Slot);
        job->Slot = nullptr;
        job->Finish(ECANCELED);
    }
    underWay_.clear();
    answered_.clear();
}

} // namespace tumoli::bluez
