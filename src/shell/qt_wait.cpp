#include "shell/qt_wait.h"

#include "platform/waitable_event.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

namespace tumoli::shell {

void WaitRunningEvents(platform::WaitableEvent& done, int timeoutMs) {
    // The event's descriptor stays readable while it is set: a Set() that
    // comes before the notifier exists still wakes the loop at once.
    QEventLoop loop;
    QSocketNotifier notifier(done.Fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    loop.exec();
}

} // namespace tumoli::shell
