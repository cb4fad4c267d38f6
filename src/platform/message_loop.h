#pragma once
// Each thread's message loop: hidden windows that receive numbered messages,
// posted and sent messages, periodic timers and socket notifications, all
// handled on the thread that owns the window.
//
// The loop blocks in epoll until work arrives. Another event loop (Qt's, on
// the GUI thread) can drive it instead: watch PollFd() for reading, wake up
// after NextTimeoutMs(), and call ProcessPending() each time.

#include "platform/win_types.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tumoli::platform {

class WaitableEvent;

// A window that exists only to receive messages. It belongs to the loop of
// the thread that created it and must be destroyed on that thread.
class HiddenWindow {
public:
    HiddenWindow();
    virtual ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    HWND Handle() const { return handle_; }
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

private:
    HWND handle_;
};

// A hidden window whose handler is a function, for small owners and tests.
class FunctionWindow : public HiddenWindow {
public:
    using Handler = std::function<LRESULT(UINT, WPARAM, LPARAM)>;
    explicit FunctionWindow(Handler handler) : handler_(std::move(handler)) {}
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        return handler_(msg, wParam, lParam);
    }

private:
    Handler handler_;
};

// From any thread. False when the window does not exist.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Handled before this returns. A sender on another thread keeps handling the
// messages sent to its own thread while it waits, so two threads sending to
// each other do not deadlock. 0 when the window does not exist.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Periodic WM_TIMER with wParam = id; setting an existing (window, id) again
// restarts it with the new interval. A late timer fires once, not once per
// missed period.
bool SetTimer(HWND hwnd, uintptr_t id, uint32_t intervalMs);
bool KillTimer(HWND hwnd, uintptr_t id);
// Handles everything pending for the calling thread, then returns. May be
// called from inside a handler.
void ProcessMessages();

class MessageLoop {
public:
    // The calling thread's loop, made on first use.
    static MessageLoop& Current();
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    void ProcessPending();
    // Runs until Quit() is called from any thread.
    void Run();
    void Quit();
    // Waits for the event while handling this thread's messages; false on
    // time-out (-1 waits forever).
    bool WaitPumping(WaitableEvent& event, int timeoutMs);
    // Like WaitPumping, but of the posted messages it handles only those for
    // (hwnd, msg); the others, and timers, wait for the loop. Messages other
    // threads send are handled, so a sender never waits on this one.
    bool WaitForMessage(HWND hwnd, UINT msg, WaitableEvent& event, int timeoutMs);

    // For an outer event loop: readable whenever there is work. A loop
    // driven that way is told so, as its own posts must wake it too.
    int PollFd() const { return epoll_; }
    void SetDrivenExternally() { drivenExternally_ = true; }
    // Milliseconds until the next timer is due; -1 none; 0 work is pending.
    int NextTimeoutMs();

    // Socket layer: which readiness of a socket the loop watches (0 none).
    void WatchSocket(int fd, uint32_t epollEvents);
    void UnwatchSocket(int fd);
    // Drops queued notifications of a socket that is being closed, so they
    // cannot reach a new socket that gets the same number.
    void DropSocketMessages(int fd);

private:
    friend bool PostMessage(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM);
    friend bool SetTimer(HWND, uintptr_t, uint32_t);
    friend bool KillTimer(HWND, uintptr_t);
    friend bool PostSocketMessage(MessageLoop*, HWND, UINT, int, LPARAM);
    friend class HiddenWindow;

    struct Message {
        HWND hwnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        int socket; // the socket a notification is about, -1 otherwise
    };
    struct SentCall {
        Message message;
        MessageLoop* sender;
        bool done = false;
        LRESULT result = 0;
    };
    struct Timer {
        HWND hwnd;
        uintptr_t id;
        uint32_t interval;
        uint64_t due;
    };

    MessageLoop();
    void Wake();
    // Waits up to timeoutMs for I/O readiness and turns it into notifications.
    void PollIo(int timeoutMs);
    // Everything queued and due, without looking for new readiness first.
    void DispatchPending();
    bool HandleOneSent();
    bool HandleOnePosted();
    bool HandleOnePostedFor(HWND hwnd, UINT msg);
    struct PostedFilter {
        HWND hwnd;
        UINT msg;
    };
    // only: nullptr handles everything, as WaitPumping does.
    bool Wait(WaitableEvent& event, int timeoutMs, const PostedFilter* only);
    void FireDueTimers();
    void Enqueue(Message m);
    void RemoveWindow(HWND hwnd);
    LRESULT Dispatch(const Message& m);

    const std::thread::id owner_;
    // This thread's windows; touched by this thread only.
    std::unordered_map<HWND, HiddenWindow*> windows_;
    int epoll_;
    int wake_;
    std::mutex mutex_;
    std::condition_variable sentArrived_; // wakes a thread blocked in SendMessage
    std::deque<Message> posted_;
    std::deque<std::shared_ptr<SentCall>> sent_;
    std::vector<Timer> timers_;
    bool quit_ = false;
    bool woken_ = false;
    bool drivenExternally_ = false;
};

} // namespace tumoli::platform
