/*
 * Drives the current thread's message loop from Qt: a readable poll descriptor or the single-shot
 * timer calls Pump, which runs pending work and re-arms the timer.
 */
#include "shell/loop_driver.h"

#include "platform/message_loop.h"

namespace tumoli::shell {

LoopDriver::LoopDriver(QObject* parent)
    : QObject(parent), loop_(platform::MessageLoop::Current()),
      notifier_(new QSocketNotifier(loop_.PollFd(), QSocketNotifier::Read, this)),
      timer_(new QTimer(this)) {
    loop_.SetDrivenExternally();
    timer_->setSingleShot(true);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Pump(); });
    connect(timer_, &QTimer::timeout, this, [this] { Pump(); });
    // Runs work queued before construction and arms the first timer.
    Pump();
}

void LoopDriver::Pump() {
    loop_.ProcessPending();
    const int next = loop_.NextTimeoutMs();
    // Negative means no timer is due, so none is armed.
    if (next < 0)
        timer_->stop();
    else
        timer_->start(next);
}

} // namespace tumoli::shell
