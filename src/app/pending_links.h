#pragma once
// Command links waiting for the main window, in the order they arrived.
// Links come from a second start of the program and from the browser tabs,
// possibly several before the main window's timer runs: none replaces another.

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
class PendingLinks {
public:
    void Push(PendingLink link);
    std::optional<PendingLink> Pop();
    bool Empty() const;
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<PendingLink> links_;
};

} // namespace tumoli::app
