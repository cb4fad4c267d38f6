#pragma once
// ResolveUrl: turns a typed or linked address into the address to download
// with one HEAD request. The request runs on a helper thread; the calling
// thread keeps handling its messages while it waits, so the GUI never
// freezes on a slow or silent server.

#include "download/tasks/probe_reply.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::platform {
class WaitableEvent;
}

namespace tumoli::download {

struct ProbeOptions {
    int ConnectTimeoutMs = 10000; // name lookup and connection
    int ReplyTimeoutMs = 15000;   // from the request sent to the end of the head
    // A host with several addresses: the connection to one that has not
    // answered within this gives way to the next (0: each waits it out).
    int NextAddressTimeOutMs = 5000;
    // Waits until `done` is set or `timeoutMs` passed, keeping the calling
    // thread's own work going. Empty: the thread's message loop runs
    // (MessageLoop::WaitPumping). The GUI passes a wait that runs its events.
    std::function<void(platform::WaitableEvent& done, int timeoutMs)> Wait;
};

// Lets whoever ordered a probe call it off while it runs (the dialog's
// "取消"): the probe's wait ends at once and it answers "". Any thread.
class ProbeCancel {
public:
    void Cancel();
    bool Cancelled() const;
    // The event the running probe waits on (nullptr when it ends): Cancel
    // sets it. Set at once when the probe was called off already.
    void Watch(std::shared_ptr<platform::WaitableEvent> waiting);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::shared_ptr<platform::WaitableEvent> waiting_;
};

// The address itself on a 2xx answer, the redirect target on a Location
// answer, "" for everything else (refused address, no connection, time-out,
// no reply, another status, called off through `cancel`). Any thread;
// returns within the two time-outs.
std::string ResolveUrl(std::string_view address, const ProbeOptions& options = {},
                       ProbeCancel* cancel = nullptr);

// The blocking exchange on the calling thread (options.Wait is not used):
// connects, sends the HEAD request and reads the reply until its head ends,
// at most kProbeReplyLimit bytes. Nothing when no byte of a reply arrived in
// time.
std::optional<std::string> ExchangeHead(const ProbeAddress& address, const ProbeOptions& options);

} // namespace tumoli::download
