#include "bluetooth/bluez/agent_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace tumoli::bluez {

AgentMailbox::AgentMailbox() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AgentMailbox::~AgentMailbox() {
    if (wake_ >= 0) ::close(wake_);
}

void AgentMailbox::PostAnswer(uint64_t id, std::optional<std::string> pin) {
    {
        std::lock_guard lock(mutex_);
        answers_.push_back({id, std::move(pin)});
    }
    Wake();
}

bool AgentMailbox::PostPair(std::shared_ptr<PairJob> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        pairs_.push_back(std::move(job));
    }
    Wake();
    return true;
}

void AgentMailbox::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
}

bool AgentMailbox::Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::vector<AgentMailbox::Answer> AgentMailbox::TakeAnswers() {
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

std::vector<std::shared_ptr<PairJob>> AgentMailbox::TakePairs() {
    std::lock_guard lock(mutex_);
    return std::exchange(pairs_, {});
}

void AgentMailbox::Drain() {
    uint64_t count;
    if (::read(wake_, &count, sizeof count) < 0) {
        // Nothing counted: another pass of the loop read it already.
    }
}

void AgentMailbox::Wake() {
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // Counted to its limit: the loop wakes all the same.
    }
}

} // namespace tumoli::bluez
