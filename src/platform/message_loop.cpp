/*
 * Runs one message loop per thread on epoll. Each loop has an epoll set with an eventfd for
 * wake-ups, a queue of posted messages, a queue of calls sent from other threads, and its timers.
 * A process-wide registry maps each window handle to its window and loop, so posts, sends and
 * timer calls from any thread reach the right loop under the registry lock. Run, ProcessPending
 * and the waits all use the same round: collect I/O readiness, handle sent calls ahead of posted
 * messages, then fire due timers. SendMessage to another thread queues a SentCall and blocks,
 * while still serving calls sent to its own thread.
 */
#include "platform/message_loop.h"

#include "platform/monotonic_clock.h"
#include "platform/socket_notify.h"
#include "platform/waitable_event.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace tumoli::platform {
namespace {

// epoll data: the kind of descriptor in the high word, the descriptor below.
constexpr uint64_t kWakeTag = 1ull << 32;
constexpr uint64_t kSocketTag = 2ull << 32;
constexpr uint64_t kEventTag = 3ull << 32;

// Registry value: the window itself and the loop of the thread that created it, which is where its
// messages are queued.
struct WindowEntry {
    HiddenWindow* window;
    MessageLoop* loop;
};

// Every window of the process. Posting looks the loop up here and enqueues
// while holding this lock, so a loop cannot go away under a poster.
std::mutex registryMutex;
std::unordered_map<HWND, WindowEntry>& Registry() {
    static std::unordered_map<HWND, WindowEntry> windows;
    return windows;
}
// Handles come from one counter shared by all threads, so windows on different threads still get
// distinct handles.
std::atomic<HWND> nextHandle{0x10000};

// Created lazily by Current(); as a thread_local unique_ptr it is destroyed when the thread exits,
// which runs ~MessageLoop.
thread_local std::unique_ptr<MessageLoop> currentLoop;

} // namespace

// ---- windows ----

HiddenWindow::HiddenWindow() : handle_(nextHandle++) {
    // Creating a window creates the calling thread's loop if it has none. The window is recorded
    // in the loop's own map, which Dispatch reads without locking, and in the shared registry,
    // which cross-thread callers use.
    MessageLoop& loop = MessageLoop::Current();
    loop.windows_[handle_] = this;
    std::lock_guard lock(registryMutex);
    Registry()[handle_] = {this, &loop};
}

HiddenWindow::~HiddenWindow() {
    // The loop is taken from the registry rather than Current(). If ~MessageLoop already removed
    // this window's entry, loop stays null and the destroyed loop is not touched.
    MessageLoop* loop = nullptr;
    {
        std::lock_guard lock(registryMutex);
        const auto it = Registry().find(handle_);
        if (it != Registry().end()) {
            loop = it->second.loop;
            Registry().erase(it);
        }
    }
    if (loop) {
        loop->windows_.erase(handle_);
        // Timers and posted messages for this handle are dropped so they cannot reach a later
        // window. Sent calls already queued stay, and Dispatch answers them with 0 because the
        // handle is gone from windows_.
        loop->RemoveWindow(handle_);
    }
}

// ---- loop ----

MessageLoop& MessageLoop::Current() {
    if (!currentLoop) currentLoop.reset(new MessageLoop());
    return *currentLoop;
}

MessageLoop::MessageLoop()
    : owner_(std::this_thread::get_id()), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // If this throws, new throws before reset runs, so the thread stays without a loop and the
    // next Current() tries again.
    if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("message loop: epoll or eventfd failed");
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The tag lets PollIo tell the wake eventfd apart from sockets and waited-on events in the
    // same epoll set.
    ev.data.u64 = kWakeTag | static_cast<uint32_t>(wake_);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

MessageLoop::~MessageLoop() {
    ForgetLoopSockets(this);
    {
        std::lock_guard lock(registryMutex);
        // Windows are removed from the registry first. From here on, posts, sends and timer calls
        // to them fail instead of reaching a loop that is being destroyed.
        for (auto it = Registry().begin(); it != Registry().end();)
            it = it->second.loop == this ? Registry().erase(it) : std::next(it);
    }
    // Senders still waiting get 0, as for a window that is gone.
    std::deque<std::shared_ptr<SentCall>> orphans;
    {
        std::lock_guard lock(mutex_);
        orphans.swap(sent_);
    }
    // done is set under the sender's own mutex, the one its condition wait uses, so the notify
    // cannot slip in before the sender starts waiting.
    for (auto& call : orphans) {
        std::lock_guard lock(call->sender->mutex_);
        call->done = true;
        call->sender->sentArrived_.notify_all();
    }
    ::close(wake_);
    ::close(epoll_);
}

void MessageLoop::Wake() {
    // Called with mutex_ held.
    sentArrived_.notify_all();
    // woken_ keeps at most one unread count in the eventfd until PollIo drains it. The condition
    // variable above is notified on every call, because a thread blocked in SendMessage waits on
    // it, not on epoll.
    if (woken_) return;
    woken_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
}

void MessageLoop::Enqueue(Message m) {
    std::lock_guard lock(mutex_);
    posted_.push_back(m);
    // The owner looks at its queue before it blocks again: no wake-up needed,
    // unless another event loop decides when this one runs.
    if (drivenExternally_ || std::this_thread::get_id() != owner_) Wake();
}

void MessageLoop::RemoveWindow(HWND hwnd) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(posted_, [hwnd](const Message& m) { return m.hwnd == hwnd; });
}

void MessageLoop::DropSocketMessages(int fd) {
    std::lock_guard lock(mutex_);
    std::erase_if(posted_, [fd](const Message& m) { return m.socket == fd; });
}

// Modify first and add only when the descriptor is not yet in the set (ENOENT), so the same call
// both starts and changes a watch.
void MessageLoop::WatchSocket(int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = kSocketTag | static_cast<uint32_t>(fd);
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT)
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
}

void MessageLoop::UnwatchSocket(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

LRESULT MessageLoop::Dispatch(const Message& m) {
    // Only this thread makes, destroys and runs its windows: no lock needed.
    const auto it = windows_.find(m.hwnd);
    // A message for a handle missing from this thread's map, such as a window destroyed after the
    // post, yields 0 without any handler.
    return it == windows_.end() ? 0 : it->second->WndProc(m.msg, m.wParam, m.lParam);
}

void MessageLoop::PollIo(int timeoutMs) {
    epoll_event events[64];
    const int n = ::epoll_wait(epoll_, events, 64, timeoutMs);
    for (int i = 0; i < n; ++i) {
        // The upper 32 bits carry the tag and the lower 32 the descriptor; socket 7, for example,
        // arrives as kSocketTag | 7 = 0x200000007.
        const uint64_t tag = events[i].data.u64 & ~0xFFFFFFFFull;
        const int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
        if (tag == kWakeTag) {
            // The eventfd is drained and woken_ cleared under mutex_, as Wake sets it. A Wake
            // after this point therefore writes again and is not lost.
            std::lock_guard lock(mutex_);
            uint64_t v;
            [[maybe_unused]] const auto r = ::read(wake_, &v, sizeof v);
            woken_ = false;
        } else if (tag == kSocketTag) {
            OnSocketReadiness(fd, events[i].events);
        }
        // kEventTag: the waiting caller checks its event itself.
    }
}

// One call per invocation, dispatched outside mutex_ so the handler can post or send. The result
// is published under the sender's mutex, which its SendMessage waits on.
bool MessageLoop::HandleOneSent() {
    std::shared_ptr<SentCall> call;
    {
        std::lock_guard lock(mutex_);
        if (sent_.empty()) return false;
        call = std::move(sent_.front());
        sent_.pop_front();
    }
    const LRESULT result = Dispatch(call->message);
    std::lock_guard lock(call->sender->mutex_);
    call->result = result;
    call->done = true;
    call->sender->sentArrived_.notify_all();
    return true;
}

bool MessageLoop::HandleOnePosted() {
    Message m;
    {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return false;
        // The message is copied and popped before dispatch, so a handler that posts or removes
        // messages works on a consistent queue.
        m = posted_.front();
        posted_.pop_front();
    }
    Dispatch(m);
    return true;
}

// Takes the oldest message matching both window and number; all other messages keep their places.
bool MessageLoop::HandleOnePostedFor(HWND hwnd, UINT msg) {
    Message m;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(posted_.begin(), posted_.end(), [&](const Message& q) {
            return q.hwnd == hwnd && q.msg == msg;
        });
        if (it == posted_.end()) return false;
        m = *it;
        posted_.erase(it);
    }
    Dispatch(m);
    return true;
}

void MessageLoop::FireDueTimers() {
    const uint64_t now = TickCount64();
    std::vector<std::pair<HWND, uintptr_t>> due;
    {
        std::lock_guard lock(mutex_);
        // due is an absolute TickCount64 time. With interval 100 set at 1000 it is due at 1100;
        // fired late at 1350, it next falls due at 1450.
        for (auto& t : timers_) {
            if (t.due > now) continue;
            // The next tick counts from now: a late timer fires once.
            t.due = now + t.interval;
            due.emplace_back(t.hwnd, t.id);
        }
    }
    // Handlers run outside mutex_, so they can call SetTimer or KillTimer.
    for (const auto& tick : due) {
        const HWND hwnd = tick.first;
        const uintptr_t id = tick.second;
        {
            // A handler before this one may have killed the timer.
            std::lock_guard lock(mutex_);
            if (std::none_of(timers_.begin(), timers_.end(),
                             [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }))
                continue;
        }
        // Ticks are dispatched directly, not queued, with wParam the timer id and socket -1.
        Dispatch({hwnd, WM_TIMER, id, 0, -1});
    }
}

void MessageLoop::ProcessPending() {
    // A zero timeout only collects readiness already there; it never blocks.
    PollIo(0);
    DispatchPending();
}

void MessageLoop::DispatchPending() {
    // Messages posted while these run wait for the next round, so a handler
    // that posts to itself cannot keep this call from returning.
    size_t budget;
    {
        std::lock_guard lock(mutex_);
        budget = posted_.size();
    }
    // Sent calls are checked before and between posted messages, since their senders are blocked.
    // With budget 3 and a call arriving during the first posted message, that call runs before the
    // second.
    while (HandleOneSent()) {
    }
    for (; budget > 0; --budget) {
        while (HandleOneSent()) {
        }
        if (!HandleOnePosted()) break;
    }
    while (HandleOneSent()) {
    }
    // Timers come after the queue, as ticks have the lowest priority.
    FireDueTimers();
}

int MessageLoop::NextTimeoutMs() {
    std::lock_guard lock(mutex_);
    // Anything queued, or a pending Quit, makes the caller skip its sleep.
    if (!posted_.empty() || !sent_.empty() || quit_) return 0;
    if (timers_.empty()) return -1;
    uint64_t next = UINT64_MAX;
    for (const auto& t : timers_)
        next = std::min(next, t.due);
    const uint64_t now = TickCount64();
    if (next <= now) return 0;
    // Capped at 2^30 ms so the value fits an int timeout.
    return static_cast<int>(std::min<uint64_t>(next - now, 1u << 30));
}

void MessageLoop::Run() {
    // Picks up readiness already present before the first round dispatches.
    PollIo(0);
    for (;;) {
        DispatchPending();
        {
            std::lock_guard lock(mutex_);
            if (quit_) {
                // Cleared on the way out, so a later Run() on the same loop does not return at
                // once.
                quit_ = false;
                return;
            }
        }
        // This wait also takes the readiness the next round dispatches.
        PollIo(NextTimeoutMs());
    }
}

void MessageLoop::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    // Wake ends a blocking epoll_wait, so a Quit from another thread is seen on the next round.
    Wake();
}

bool MessageLoop::WaitForMessage(HWND hwnd, UINT msg, WaitableEvent& event, int timeoutMs) {
    const PostedFilter only{hwnd, msg};
    return Wait(event, timeoutMs, &only);
}

bool MessageLoop::WaitPumping(WaitableEvent& event, int timeoutMs) {
    return Wait(event, timeoutMs, nullptr);
}

bool MessageLoop::Wait(WaitableEvent& event, int timeoutMs, const PostedFilter* only) {
    // A duplicate lets nested waits on the same event register it again.
    const int fd = ::dup(event.Fd());
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kEventTag | static_cast<uint32_t>(fd);
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    // The time-out counts from here across all rounds, so time spent handling messages uses it up
    // too.
    const uint64_t start = TickCount64();
    bool signalled = false;
    for (;;) {
        // The event is tested before each round and again after handling, so a signal raised by a
        // handler ends the wait without sleeping.
        if ((signalled = event.TryConsume())) break;
        if (only) {
            // Filtered waits still collect I/O readiness, which may queue socket notifications; of
            // the posted queue, only (hwnd, msg) is handled here.
            PollIo(0);
            while (!(signalled = event.TryConsume()) &&
                   (HandleOneSent() || HandleOnePostedFor(only->hwnd, only->msg))) {
            }
        } else {
            ProcessPending();
        }
        if (signalled || (signalled = event.TryConsume())) break;
        // Timers and other posts do not end a filtered wait's sleep.
        int wait = only ? -1 : NextTimeoutMs();
        // With timeoutMs 500, 320 ms spent and the next timer in 250, wait becomes min(250, 180) =
        // 180; with no timer (-1) it is also 180.
        if (timeoutMs >= 0) {
            const uint64_t spent = TickCount64() - start;
            if (spent >= static_cast<uint64_t>(timeoutMs)) break;
            const int left = static_cast<int>(static_cast<uint64_t>(timeoutMs) - spent);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        // The duplicated event descriptor is in the epoll set, so signalling the event ends this
        // sleep early.
        PollIo(wait);
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    return signalled;
}

// ---- free functions ----

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(registryMutex);
    const auto it = Registry().find(hwnd);
    if (it == Registry().end()) return false;
    // The registry lock is held through Enqueue.
    it->second.loop->Enqueue({hwnd, msg, wParam, lParam, -1});
    return true;
}

MessageLoop* LoopOfWindow(HWND hwnd) {
    std::lock_guard lock(registryMutex);
    const auto it = Registry().find(hwnd);
    return it == Registry().end() ? nullptr : it->second.loop;
}

bool PostSocketMessage(MessageLoop* loop, HWND hwnd, UINT msg, int socket, LPARAM lParam) {
    // On the loop's own thread, the common case, the window is known there.
    if (loop && loop == currentLoop.get()) {
        // On its own thread the loop's unlocked map is checked instead of the registry. The socket
        // is stored in the message so DropSocketMessages can find it later.
        if (!loop->windows_.count(hwnd)) return false;
        loop->Enqueue({hwnd, msg, static_cast<WPARAM>(socket), lParam, socket});
        return true;
    }
    std::lock_guard lock(registryMutex);
    const auto it = Registry().find(hwnd);
    if (it == Registry().end()) return false;
    it->second.loop->Enqueue({hwnd, msg, static_cast<WPARAM>(socket), lParam, socket});
    return true;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MessageLoop& self = MessageLoop::Current();
    std::shared_ptr<MessageLoop::SentCall> call;
    {
        std::lock_guard lock(registryMutex);
        const auto it = Registry().find(hwnd);
        if (it == Registry().end()) return 0;
        MessageLoop* target = it->second.loop;
        // A send to a window of the calling thread's own loop skips the queue and is dispatched
        // directly, like a function call.
        if (target != &self) {
            call = std::make_shared<MessageLoop::SentCall>();
            call->message = {hwnd, msg, wParam, lParam, -1};
            call->sender = &self;
            // Lock order is the registry first, then the loop's mutex_, as in SetTimer and
            // KillTimer.
            std::lock_guard targetLock(target->mutex_);
            target->sent_.push_back(call);
            target->Wake();
        }
    }
    if (!call) return self.Dispatch({hwnd, msg, wParam, lParam, -1});
    for (;;) {
        {
            std::unique_lock lock(self.mutex_);
            // Woken either by completion or by a call sent to this thread. Such a call is handled
            // before waiting again, so two threads sending to each other both make progress.
            self.sentArrived_.wait(lock, [&] { return call->done || !self.sent_.empty(); });
            if (call->done) return call->result;
        }
        self.HandleOneSent();
    }
}

bool SetTimer(HWND hwnd, uintptr_t id, uint32_t intervalMs) {
    std::lock_guard lock(registryMutex);
    const auto it = Registry().find(hwnd);
    if (it == Registry().end()) return false;
    MessageLoop* loop = it->second.loop;
    std::lock_guard loopLock(loop->mutex_);
    const uint64_t due = TickCount64() + intervalMs;
    for (auto& t : loop->timers_) {
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = intervalMs;
            t.due = due;
            // Wake lets a loop sleeping on an older timeout recompute it from the new due time.
            loop->Wake();
            return true;
        }
    }
    loop->timers_.push_back({hwnd, id, intervalMs, due});
    loop->Wake();
    return true;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
    std::lock_guard lock(registryMutex);
    const auto it = Registry().find(hwnd);
    if (it == Registry().end()) return false;
    MessageLoop* loop = it->second.loop;
    std::lock_guard loopLock(loop->mutex_);
    // erase_if returns how many were removed, so false means there was no such timer.
    return std::erase_if(loop->timers_, [&](const MessageLoop::Timer& t) {
               return t.hwnd == hwnd && t.id == id;
           }) > 0;
}

void ProcessMessages() {
    MessageLoop::Current().ProcessPending();
}

} // namespace tumoli::platform
