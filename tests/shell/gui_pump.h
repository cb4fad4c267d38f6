#pragma once
// Waiting in GUI tests: Qt's event loop runs (and through the LoopDriver
// the GUI thread's message loop with it) until a condition holds or the
// time is up. The wait sleeps in the event loop between events; a short
// timer wakes it to look at the condition again.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

namespace tumoli::gui_test {

template <class Done> bool PumpUntil(Done done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the loop until everything posted to `receiver`'s thread before this
// call has been handled: a marker posted behind it must come through.
inline bool PumpPosted(QObject* receiver, int timeoutMs = 10000) {
    // Shared: after a time-out the marker may still run.
    auto through = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        receiver, [through] { *through = true; }, Qt::QueuedConnection);
    return PumpUntil([&] { return *through; }, timeoutMs);
}

} // namespace tumoli::gui_test
