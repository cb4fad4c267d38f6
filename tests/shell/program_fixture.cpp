/*
 * Gives each test a whole program of its own. SetUp points the XDG config and data folders into
 * home_ and empties the shared file lists. Start sets or clears KEST_PORTAL, starts the program
 * from bin_, and swaps its usage reports, browser hand-offs and message boxes for recorders that
 * always report success. TearDown destroys the program before pointing KEST_PORTAL back at port 9.
 * StartAndReceiveFrom builds on Start by pumping the event loop, and WriteProgram places the
 * helper scripts a test needs in bin_.
 */
#include "program_fixture.h"

#include "platform/file_io.h"
#include "records/file_lists.h"
#include "shell/qt_main_window_port.h"
#include "shell/tray_menu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <sys/stat.h>

namespace tumoli::gui_test {

void ProgramTest::SetUp() {
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    // Rows left in the shared lists by an earlier test in the same process would otherwise show up
    // in this one.
    records::ProcessLists() = records::FileLists();
}

void ProgramTest::TearDown() {
    // The program goes first, so nothing it runs on the way out can read the reset variable.
    program_.reset();
    ::setenv("KEST_PORTAL", "127.0.0.1:9", 1);
}

shell::Program& ProgramTest::Start(const std::vector<std::string>& args,
                                   const std::string& portalHost, bool portalVariable) {
    if (portalVariable)
        ::setenv("KEST_PORTAL", portalHost.empty() ? "127.0.0.1:9" : portalHost.c_str(), 1);
    else
        ::unsetenv("KEST_PORTAL");
    program_ = shell::StartProgram(app_.Path(), args, ProgramFile(), nullptr);
    shell::TKestForm& form = *program_->Form;
    form.SendReport = [this](const std::string& url) {
        reports_.push_back(url);
        return 1;
    };
    form.OpenInBrowser = [this](const std::string& link) {
        opened_.push_back(link);
        return true;
    };
    form.Tray().OverrideAvailable(true);
    form.Port().AnswerBoxesWith([this](std::string_view text, std::string_view, port::BoxButtons) {
        boxes_.emplace_back(text);
        return port::BoxAnswer::Ok;
    });
    return *program_;
}

bool ProgramTest::StartAndReceiveFrom(const std::string& portalHost,
                                      const std::vector<std::string>& args) {
    Start(args, portalHost);
    // The value arrives through the event loop. Timer9 (the close after the
    // updater of old) is made short, so a close it brought would show at once.
    EXPECT_EQ(Form().NamedTimer(tumoli::port::WindowTimer::CloseAfterUpdate)->interval(), 5000);
    // The default is checked first, then cut to 100 ms, so any close the first run arms fires well
    // inside the pumping below.
    Form().NamedTimer(tumoli::port::WindowTimer::CloseAfterUpdate)->setInterval(100);
    return PumpUntil(
        [&] {
            // Either timer armed marks the end of the first run: RotateBanners after a usable
            // answer, RetryRemoteConfig after a failed one.
            return Form().NamedTimer(tumoli::port::WindowTimer::RotateBanners)->isActive() ||
                   Form().NamedTimer(tumoli::port::WindowTimer::RetryRemoteConfig)->isActive();
        },
        20000);
}

void ProgramTest::InstallFakeUpdater() {
    WriteProgram("UpdateApp", "#!/bin/sh\n"
                              "out=\"$(dirname \"$0\")/updater-args\"\n"
                              "printf '%s\\n' \"$@\" \"$KEST_WAIT_PID\" > \"$out.tmp\"\n"
                              "mv \"$out.tmp\" \"$out\"\n");
}

void ProgramTest::WriteProgram(const std::string& name, const std::string& script) {
    // Written beside and renamed: the program never sees half a script.
    const std::string path = bin_ / name;
    test::WriteFile(path + ".new", script);
    ::chmod((path + ".new").c_str(), 0755);
    ::rename((path + ".new").c_str(), path.c_str());
}

bool ProgramTest::WaitForFile(const std::string& path, int timeoutMs) {
    return PumpUntil([&] { return platform::FileExists(path); }, timeoutMs);
}

void ProgramTest::Click(QWidget* w, QPoint at) {
    // (-1, -1) means no point was given, so the click lands in the middle of the widget.
    if (at == QPoint(-1, -1)) at = w->rect().center();
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The release reports no buttons still held, as a real mouse does, while the press lists the
    // left one.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

} // namespace tumoli::gui_test
