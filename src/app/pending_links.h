#pragma once
// Command links and pages waiting for the main window, in the order they
// arrived. Links come from a second start of the program and from the
// browser tabs, pages from link probes, possibly several before the main
// window's timer runs: none replaces another. Timer2 (Timer10) takes one
// entry per tick and runs again while entries are left.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::app {

struct PendingLink {
    std::string Text; // "kestdown:..."
    // The page the link was clicked on; "" when it came from outside the
    // program (another browser, a second start).
    std::string SourcePage;
};

// The link in a handed-over text: "1kestdown:..." and "kestdown:..." both
// give "kestdown:..."; any other text is kept as it is.
std::string LinkFromHandOver(std::string_view text);

// Thread-safe first-in first-out queue.
template <class T> class ArrivalQueue {
public:
    void Push(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    std::optional<T> Pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    bool Empty() const {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<T> items_;
};

// Links as handed over; Push keeps the "kestdown:" form of either.
class PendingLinks : public ArrivalQueue<PendingLink> {
public:
    void Push(PendingLink link) {
        link.Text = LinkFromHandOver(link.Text);
        ArrivalQueue::Push(std::move(link));
    }
};

// Addresses of pages the link probes found, for Timer10 to open as tabs.
using PendingTabs = ArrivalQueue<std::string>;

} // namespace tumoli::app
