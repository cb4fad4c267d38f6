#pragma once
// Runs the real program as a second start while the test's event loop keeps
// running, as a first instance's would.

#include "gui_pump.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace tumoli::gui_test {

// The program's exit code; -1 when it did not end in time (it is then
// stopped by its own process id).
inline int SecondStart(const QStringList& args,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(TUMOLI_BINARY, args);
    if (!PumpUntil([&] { return second.state() == QProcess::NotRunning; }, 15000)) {
        second.kill();
        second.waitForFinished(1000);
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

} // namespace tumoli::gui_test
