#include "app/pending_links.h"

#include "platform/text_case.h"

namespace tumoli::app {

std::string LinkFromHandOver(std::string_view text) {
    if (text.size() > 1 && text[0] == '1' && platform::SameText(text.substr(1, 9), "kestdown:"))
        text.remove_prefix(1);
    return std::string(text);
}

void PendingLinks::Push(PendingLink link) {
    link.Text = LinkFromHandOver(link.Text);
    std::lock_guard lock(mutex_);
    links_.push_back(std::move(link));
}

std::optional<PendingLink> PendingLinks::Pop() {
    std::lock_guard lock(mutex_);
    if (links_.empty()) return std::nullopt;
    PendingLink link = std::move(links_.front());
    links_.pop_front();
    return link;
}

bool PendingLinks::Empty() const {
    std::lock_guard lock(mutex_);
    return links_.empty();
}

size_t PendingLinks::Size() const {
    std::lock_guard lock(mutex_);
    return links_.size();
}

} // namespace tumoli::app
