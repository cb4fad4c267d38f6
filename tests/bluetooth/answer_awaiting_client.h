#pragma once
// Stands for a PIN callback under way during a reload: the reload waits
// (5 s at most) until the thread that answers PIN requests handles its
// messages, which the test makes set `answered`.

#include "bluetooth/stack/stack_set.h"
#include "platform/waitable_event.h"

#include <atomic>

namespace tumoli::test {

struct AnswerAwaitingClient : bluetooth::StackClient {
    void BeforeUnload(bluetooth::TBFAPI&) override {
        reloading.Set();
        answeredInTime = answered.Wait(5000);
    }
    void AfterLoad(bluetooth::TBFAPI&) override {}
    platform::WaitableEvent reloading{true}, answered{true};
    std::atomic<bool> answeredInTime{false};
};

} // namespace tumoli::test
