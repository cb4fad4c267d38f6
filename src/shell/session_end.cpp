#include "shell/session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::shell {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    // Only what is safe in a handler: one byte for the GUI thread to read.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

SessionEnd::SessionEnd(std::function<void()> end, std::function<void()> lastChance, QObject* parent)
    : QObject(parent), end_(std::move(end)), lastChance_(std::move(lastChance)) {
    if (signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        signalPipe[0] = signalPipe[1] = -1;
    if (signalPipe[0] >= 0) {
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int s : kSignals)
            ::sigaction(s, &sa, nullptr);
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            char buf[16];
            while (::read(signalPipe[0], buf, sizeof buf) > 0) {
            }
            End();
        });
    }
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app) {
        // The session may end with the window hidden in the tray: nothing
        // would close it, so the session's requests end the run themselves.
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { End(); });
        connect(app, &QGuiApplication::saveStateRequest, this, [this](QSessionManager&) { End(); });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (lastChance_) lastChance_();
    });
}

SessionEnd::~SessionEnd() {
    if (notifier_) {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        for (int s : kSignals)
            ::sigaction(s, &sa, nullptr);
    }
}

void SessionEnd::End() {
    if (end_) end_();
}

} // namespace tumoli::shell
