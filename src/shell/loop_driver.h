#pragma once
// Lets Qt's event loop run the GUI thread's message loop: the loop's
// descriptor wakes Qt, and a timer covers the loop's next timer.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace tumoli::platform {
class MessageLoop;
}

namespace tumoli::shell {

class LoopDriver : public QObject {
public:
    explicit LoopDriver(QObject* parent = nullptr);
    // Runs what is pending now and plans the next wake-up.
    void Pump();

private:
    platform::MessageLoop& loop_;
    QSocketNotifier* notifier_;
    QTimer* timer_;
};

} // namespace tumoli::shell
