#pragma once
// What other threads hand to the PIN agent's loop: the asker's answers and
// callers' bondings, each followed by a write to the eventfd the loop polls
// beside the bus. Shared by the agent and every reply still out, so an
// answer given after the agent has gone lands here and is dropped.

#include "bluetooth/bluez/pair_jobs.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tumoli::bluez {

class AgentMailbox {
public:
    struct Answer {
        uint64_t Id;
        std::optional<std::string> Pin;
    };

    AgentMailbox();
    ~AgentMailbox();
    AgentMailbox(const AgentMailbox&) = delete;
    AgentMailbox& operator=(const AgentMailbox&) = delete;
    // The eventfd exists.
    bool Ok() const { return wake_ >= 0; }
    int Fd() const { return wake_; }

    // Any thread. The answer to request `id`.
    void PostAnswer(uint64_t id, std::optional<std::string> pin);
    // Any thread. False once the agent is stopping: nobody would start it.
    bool PostPair(std::shared_ptr<PairJob> job);
    // The agent's owner, when it ends.
    void Stop();

    // The loop thread.
    bool Stopping();
    std::vector<Answer> TakeAnswers();
    std::vector<std::shared_ptr<PairJob>> TakePairs();
    // Reads the wake-ups already counted.
    void Drain();

private:
    void Wake();

    const int wake_;
    std::mutex mutex_; // guards the three below
    std::vector<Answer> answers_;
    std::vector<std::shared_ptr<PairJob>> pairs_;
    bool stopping_ = false;
};

} // namespace tumoli::bluez
