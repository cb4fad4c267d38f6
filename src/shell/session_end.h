#pragma once
// The ways a run can be asked to end besides "退出": SIGTERM, SIGINT and
// SIGHUP, and the application quitting by any other road (the session
// manager ends a session that way). Each runs the orderly shutdown, and it
// runs once: the first of them ends the program, the others find it done. It
// works the same with the main window in the tray, where no close request of
// the desktop reaches it.
//
// The session manager's commit-data and save-state requests only save: they
// come at checkpoints too, and a logout the user or another program cancels
// keeps the session, and the program, running.
//
// GUI thread only; one per process (it owns the signal handlers).

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tumoli::shell {

class SessionEnd : public QObject {
    Q_OBJECT
public:
    // `end` closes the main window (shutdown, then the program ends); `save`
    // writes the program's state and runs on; `lastChance` runs the shutdown
    // alone while the application is already quitting. All must be safe to
    // call after the shutdown ran.
    SessionEnd(std::function<void()> end, std::function<void()> save,
               std::function<void()> lastChance, QObject* parent = nullptr);
    ~SessionEnd() override;

private:
    void End();

    std::function<void()> end_;
    std::function<void()> save_;
    std::function<void()> lastChance_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tumoli::shell
