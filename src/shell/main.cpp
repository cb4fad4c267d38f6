// Tumoli: one instance per desktop user. A second start hands its argument to
// the running one and ends; the first runs the main window until "退出" or
// until the session asks it to end (the session manager, SIGTERM, SIGINT,
// SIGHUP), saving its state then.

#include "app/app_dir.h"
#include "app/auto_start.h"
#include "app/command_line.h"
#include "platform/code_page.h"
#include "platform/instance_channel.h"
#include "service/usage_report.h"
#include "shell/browser_profile.h"
#include "shell/session_end.h"
#include "shell/start_up.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <unistd.h>

using namespace tumoli;

namespace {

std::string ProgramPath(const char* argv0) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string channel = platform::InstanceSocketPath("TKestForm");
    auto instance = std::make_unique<platform::InstanceServer>(channel);
    // Without a usable private folder there is no channel: run on alone.
    if (!channel.empty() && !instance->Listening()) {
        // Another instance runs: it gets the argument when there is exactly one.
        if (const auto text = app::HandOverText(args))
            platform::SendToInstance(channel, platform::Utf8ToGbk(*text));
        return 0;
    }

    // Wayland does not let a program place its own windows: the sliding ad
    // and the windows centred over the main one keep their places under
    // X11, which a Wayland desktop also offers. Whatever the user set wins.
    const bool preferX11 = !std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY");
    if (preferX11) ::setenv("QT_QPA_PLATFORM", "xcb;wayland", 0);
    // The browser engine's sandbox cannot run as root, and there is no GPU here.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    shell::RegisterBrowserSchemes();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // Only this program: the browser, zenity and a restarted Tumoli choose
    // their own display.
    if (preferX11) ::unsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName("Tumoli");
    // The desktop entry and the icon an installed Tumoli has (a build has
    // none: the window keeps the style's).
    QGuiApplication::setDesktopFileName("tumoli");
    if (const QIcon icon = QIcon::fromTheme("tumoli"); !icon.isNull())
        QApplication::setWindowIcon(icon);
    QApplication::setQuitOnLastWindowClosed(false);

    const std::string programPath = ProgramPath(argv[0]);
    const std::string appDir = app::ResolveAppDir(programPath);
    app::InstallLinkHandler(app::ApplicationsDir(), programPath);
    auto program = shell::StartProgram(appDir, args, programPath, std::move(instance));
    program->Form->SendReport = [](const std::string& url) {
        return service::SendUsageReport(
            url, [](const std::string& u) { return service::CurlGet(u, 5); });
    };

    shell::TKestForm* form = program->Form.get();
    // Whatever ends the run, the orderly shutdown runs once.
    shell::SessionEnd sessionEnd([form] { form->close(); }, [form] { form->SaveNow(); },
                                 [form] { form->Shutdown(); });
    // The window closes only through shutdown; the program ends with it.
    program->Form->OnClosed = [] {
        QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
    };
    program->Form->showMaximized();
    return application.exec();
}
