/*
 * Exercises a per-thread message loop driven through window handles: posted messages, sends across
 * threads, timers, and waits that keep pumping until an event or a descriptor is ready. A
 * FunctionWindow routes each message with its WPARAM and LPARAM to its handler on the thread that
 * created it. MessageLoop::Current() is that thread's loop, drained by ProcessMessages, Run,
 * WaitPumping or ProcessPending. Most tests pump on the main thread with PumpUntil. LoopThread
 * gives a second thread its own window and running loop, so that sends have a thread to answer
 * them.
 */
#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/waitable_event.h"
#include "support/pump.h"

#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tumoli::platform;
using tumoli::test::PumpUntil;

namespace {

// Two distinct ids above WM_USER let handlers tell the tests' messages apart from timer messages;
// kMsg2 marks the reply in the two-way send test.
constexpr UINT kMsg = WM_USER + 1;
constexpr UINT kMsg2 = WM_USER + 2;

// Runs the calling thread's loop until the predicate holds or time runs out.

// A thread with a window, running its loop until stopped.
class LoopThread {
public:
    // The handler is copied into the thread because the parameter ends with the constructor. The
    // constructor spins on ready so that hwnd_ and loop_, which the new thread writes, are set
    // before anyone reads them; this also keeps the local ready alive while the thread uses it.
    explicit LoopThread(FunctionWindow::Handler handler) {
        std::atomic<bool> ready{false};
        thread_ = std::thread([&, handler] {
            FunctionWindow window(handler);
            hwnd_ = window.Handle();
            loop_ = &MessageLoop::Current();
            ready = true;
            loop_->Run();
        });
        while (!ready)
            std::this_thread::yield();
    }
    // Quit is called from this thread while the loop runs on its own. Once Run returns, the window
    // is destroyed on its owning thread, and join waits for that.
    ~LoopThread() {
        loop_->Quit();
        thread_.join();
    }
    HWND Hwnd() const { return hwnd_; }

private:
    std::thread thread_;
    HWND hwnd_ = 0;
    MessageLoop* loop_ = nullptr;
};

} // namespace

// The poster is joined before pumping, so all 1000 messages are queued first. Each must arrive in
// posting order, with LPARAM twice WPARAM, on the thread that created the window.
TEST(MessageLoop, PostedMessagesArriveInOrderOnTheOwningThread) {
    std::vector<WPARAM> got;
    const auto owner = std::this_thread::get_id();
    bool rightThread = true;
    FunctionWindow w([&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == kMsg) {
            got.push_back(wp);
            EXPECT_EQ(lp, static_cast<LPARAM>(wp) * 2);
            rightThread = rightThread && std::this_thread::get_id() == owner;
        }
        return 0;
    });
    std::thread other([&] {
        for (WPARAM i = 0; i < 1000; ++i)
            PostMessage(w.Handle(), kMsg, i, static_cast<LPARAM>(i) * 2);
    });
    other.join();
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1000; }));
    for (WPARAM i = 0; i < 1000; ++i)
        ASSERT_EQ(got[i], i);
    EXPECT_TRUE(rightThread);
}

TEST(MessageLoop, NestedDispatchHandlesLaterMessagesInOrder) {
    std::vector<int> order;
    FunctionWindow* self = nullptr;
    FunctionWindow w([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg != kMsg) return 0;
        order.push_back(static_cast<int>(wp));
        // Trace: 1 is handled and posts 3 behind the waiting 2; the nested ProcessMessages handles
        // 2 then 3; only then is -1 recorded. The second outer call finds nothing, so the order is
        // 1, 2, 3, -1.
        if (wp == 1) {
            // Posted from inside a handler, then handled by a nested dispatch.
            PostMessage(self->Handle(), kMsg, 3, 0);
            ProcessMessages();
            order.push_back(-1);
        }
        return 0;
    });
    self = &w;
    PostMessage(w.Handle(), kMsg, 1, 0);
    PostMessage(w.Handle(), kMsg, 2, 0);
    ProcessMessages();
    ProcessMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, -1}));
}

TEST(MessageLoop, MessagesToADestroyedWindowAreDropped) {
    int handled = 0;
    HWND h;
    {
        FunctionWindow w([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
        h = w.Handle();
        PostMessage(h, kMsg, 0, 0);
    }
    // The window ended with its scope, so the queued message is dropped. The stale handle then
    // fails every later call: post gives false, send gives 0, the timer gives false.
    ProcessMessages();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(PostMessage(h, kMsg, 0, 0));
    EXPECT_EQ(SendMessage(h, kMsg, 0, 0), 0);
    EXPECT_FALSE(SetTimer(h, 1, 10));
}

TEST(MessageLoop, TimersArePeriodicPerWindowAndId) {
    std::vector<uintptr_t> ticks;
    FunctionWindow w([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg == WM_TIMER) ticks.push_back(id);
        return 0;
    });
    ASSERT_TRUE(SetTimer(w.Handle(), 1, 20));
    // Id 2's 10 s period never comes due during the test, so the three ticks counted are all id
    // 1's, whose id arrives in WPARAM.
    ASSERT_TRUE(SetTimer(w.Handle(), 2, 10000));
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 3; }));
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 1u), 3);
    EXPECT_TRUE(KillTimer(w.Handle(), 1));
    EXPECT_FALSE(KillTimer(w.Handle(), 1));
    const size_t before = ticks.size();
    WaitableEvent never;
    // Pumping for 80 ms, four of the killed timer's 20 ms periods, must bring no tick; the second
    // KillTimer of the same id has already reported false.
    MessageLoop::Current().WaitPumping(never, 80);
    EXPECT_EQ(ticks.size(), before);
}

TEST(MessageLoop, ALateTimerFiresOnceNotOncePerMissedPeriod) {
    int ticks = 0;
    FunctionWindow w([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_TIMER) ++ticks;
        return 0;
    });
    SetTimer(w.Handle(), 7, 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(250)); // six periods pass
    ProcessMessages();
    ProcessMessages();
    // Six missed 40 ms periods yield one tick across two drains, not six.
    EXPECT_EQ(ticks, 1);
}

TEST(MessageLoop, TimerKilledByAnEarlierHandlerDoesNotFire) {
    std::vector<uintptr_t> ticks;
    HWND h = 0;
    FunctionWindow w([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg != WM_TIMER) return 0;
        ticks.push_back(id);
        KillTimer(h, id == 1 ? 2 : 1);
        return 0;
    });
    h = w.Handle();
    SetTimer(h, 1, 1);
    SetTimer(h, 2, 1);
    // Both 1 ms timers are due after the sleep; whichever fires first kills the other, so exactly
    // one tick arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ProcessMessages();
    EXPECT_EQ(ticks.size(), 1u);
}

TEST(MessageLoop, SendAcrossThreadsReturnsTheResult) {
    LoopThread worker([](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        return msg == kMsg ? static_cast<LRESULT>(wp) + lp : 0;
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(SendMessage(worker.Hwnd(), kMsg, 40, i), 40 + i);
}

TEST(MessageLoop, SendBothWaysWithoutDeadlock) {
    // The worker answers each message by sending one back to us while our
    // send is still waiting; we must handle it during the wait.
    std::atomic<HWND> mainHwnd{0};
    LoopThread worker([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg != kMsg) return 0;
        // Trace for wp = 3: our handler answers this nested send with 30, the worker adds 1, and
        // our outer send returns 31.
        return SendMessage(mainHwnd, kMsg2, wp, 0) + 1;
    });
    int callbacks = 0;
    FunctionWindow mine([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg != kMsg2) return 0;
        ++callbacks;
        return static_cast<LRESULT>(wp) * 10;
    });
    // Written atomically because the worker thread reads it inside its handler.
    mainHwnd = mine.Handle();
    for (WPARAM i = 1; i <= 100; ++i)
        ASSERT_EQ(SendMessage(worker.Hwnd(), kMsg, i, 0), static_cast<LRESULT>(i) * 10 + 1);
    EXPECT_EQ(callbacks, 100);
}

TEST(MessageLoop, TwoThreadsSendingToEachOtherAtOnce) {
    struct Side {
        std::atomic<HWND> hwnd{0};
        std::atomic<int> handled{0};
    } a, b;
    std::atomic<bool> go{false};
    auto run = [&go](Side& self, Side& peer) {
        FunctionWindow w([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == kMsg) ++self.handled;
            return 1;
        });
        self.hwnd = w.Handle();
        // Each thread starts sending only once go is set and the peer's window exists, so the two
        // streams of sends overlap.
        while (!go || !peer.hwnd)
            std::this_thread::yield();
        int ok = 0;
        for (int i = 0; i < 500; ++i)
            ok += static_cast<int>(SendMessage(peer.hwnd, kMsg, 0, 0));
        EXPECT_EQ(ok, 500);
        // Keep answering until the peer is done too.
        WaitableEvent never;
        // A thread done with its own 500 sends keeps pumping, since the peer may still be waiting
        // on sends to it. The 1 ms waits keep rechecking both counters.
        while (peer.handled.load() < 500 || self.handled.load() < 500)
            MessageLoop::Current().WaitPumping(never, 1);
        self.hwnd = 0;
    };
    std::thread ta([&] { run(a, b); });
    std::thread tb([&] { run(b, a); });
    go = true;
    ta.join();
    tb.join();
    EXPECT_EQ(a.handled, 500);
    EXPECT_EQ(b.handled, 500);
}

TEST(MessageLoop, WaitPumpingRunsMessagesAndEndsOnEventOrTimeOut) {
    WaitableEvent done;
    int handled = 0;
    FunctionWindow w([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kMsg) ++handled;
        return 0;
    });
    std::thread other([&] {
        for (int i = 0; i < 5; ++i)
            PostMessage(w.Handle(), kMsg, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done.Set();
    });
    // The wait handles the five posts while it runs and returns true once the other thread sets
    // the event 30 ms later.
    EXPECT_TRUE(MessageLoop::Current().WaitPumping(done, 5000));
    other.join();
    EXPECT_EQ(handled, 5);
    EXPECT_FALSE(done.TryConsume()); // auto-reset: the wait consumed it

    const uint64_t start = TickCount64();
    EXPECT_FALSE(MessageLoop::Current().WaitPumping(done, 50));
    // The event was consumed by the previous wait, so this wait runs its full 50 ms and returns
    // false.
    EXPECT_GE(TickCount64() - start, 50u);
}

TEST(MessageLoop, WaitPumpingOnADescriptorEndsWhenItPollsReadableAndReadsNothing) {
    // A non-blocking eventfd starting at zero, so it polls readable only after the write below.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int ticks = 0;
    FunctionWindow w([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_TIMER) ++ticks;
        return 0;
    });
    SetTimer(w.Handle(), 1, 5);
    // Timers keep firing, yet only the descriptor ends the wait.
    const uint64_t start = TickCount64();
    EXPECT_FALSE(MessageLoop::Current().WaitPumping(fd, 60));
    EXPECT_GE(TickCount64() - start, 60u);
    // At a 5 ms period, 60 ms of waiting should bring more than two ticks, showing that timers run
    // during the wait.
    EXPECT_GT(ticks, 2);
    std::thread other([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
    });
    EXPECT_TRUE(MessageLoop::Current().WaitPumping(fd, 5000));
    other.join();
    // Still readable: the wait left the descriptor's state to its owner.
    EXPECT_TRUE(MessageLoop::Current().WaitPumping(fd, 0));
    KillTimer(w.Handle(), 1);
    ::close(fd);
}

TEST(MessageLoop, AnOuterLoopCanDriveItThroughItsDescriptor) {
    std::atomic<int> handled{0};
    int ticks = 0;
    FunctionWindow w([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kMsg) ++handled;
        if (msg == WM_TIMER) ++ticks;
        return 0;
    });
    MessageLoop& loop = MessageLoop::Current();
    loop.ProcessPending();
    // -1 is what poll takes as no time limit, so an outer loop would sleep until the descriptor
    // wakes it.
    EXPECT_EQ(loop.NextTimeoutMs(), -1); // nothing to wait for
    SetTimer(w.Handle(), 1, 30);
    EXPECT_GT(loop.NextTimeoutMs(), 0);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PostMessage(w.Handle(), kMsg, 0, 0);
    });
    // What an outer loop does: poll the descriptor up to the next deadline.
    const uint64_t end = TickCount64() + 5000;
    while ((handled == 0 || ticks == 0) && TickCount64() < end) {
        pollfd p{loop.PollFd(), POLLIN, 0};
        ::poll(&p, 1, loop.NextTimeoutMs());
        loop.ProcessPending();
    }
    poster.join();
    EXPECT_EQ(handled, 1);
    EXPECT_GE(ticks, 1);
}
