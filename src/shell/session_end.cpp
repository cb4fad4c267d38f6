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

SessionEnd::SessionEnd(std::function<void()> end, std::function<void()> save,
                       std::function<void()> lastChance, QObject* parent)
    : QObject(parent), end_(std::move(end)), save_(std::move(save)),
      lastChance_(std::move(lastChance)) {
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
        // The session may end with the window hidden in the tray, where no
        // close request reaches it: what it would lose is written now, and
        // the session's end itself comes as the application's quit.
        const auto save = [this](QSessionManager&) {
            if (save_) save_();
        };
        connect(app, &QGuiApplication::commitDataRequest, this, save);
        connect(app, &QGuiApplication::saveStateRequest, this, save);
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
