#pragma once
// The main window (TKestForm, object name KestForm): a borderless skinned
// frame with the title bar on top, the file lists and the phone panel on
// the left, the portal's tabs on the right, and the tray icon with the main
// menu. It composes those panes and wires what one asks of another; it
// keeps what belongs to the window itself: the named timers, the
// main-window port, the hand-over of command links, the tray state and the
// shutdown.
//
// GUI thread only. Workers reach it through Port(), which hands every call
// over to this thread in order.

#include "app/program_state.h"

#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace tumoli::shell {

class FileListsPane;
class PhonePanel;
class PortalTabs;
class QtMainWindowPort;
class SkinnedFrame;
class TitleBar;
class TrayMenu;

class TKestForm : public QWidget {
public:
    explicit TKestForm(app::ProgramState& state, QWidget* parent = nullptr);
    ~TKestForm() override;

    QtMainWindowPort& Port() { return *port_; }
    app::ProgramState& State() { return state_; }

    // The panes, for the port, the start-up and tests.
    SkinnedFrame& Frame() { return *frame_; }
    TitleBar& Title() { return *title_; }
    FileListsPane& Lists() { return *lists_; }
    PhonePanel& Phone() { return *phone_; }
    PortalTabs& Tabs() { return *tabs_; }
    TrayMenu& Tray() { return *tray_; }

    // The start-up steps after the saved state is loaded, in their order.
    void StartScanWorker();
    void OpenFirstTab();
    void StartRemoteConfiguration();
    void MarkStartTime();
    void PressStartPages(); // the Bluetooth page, then the to-send list
    void StartDriveProbe();
    void OpenSidePage();

    // The phone list from BtDevList, the locked phone marked.
    void RefreshDevView();

    // ---- timers by name (Timer1 .. Timer13) ----
    // False for an unknown timer or an interval that is not positive.
    bool SetNamedTimer(const QString& name, int intervalMs, bool enabled);
    void EnableNamedTimer(const QString& name, bool enabled);
    QTimer* NamedTimer(const QString& name) const { return timers_.value(name); }

    // ---- hand-over of a command link; the tray ----
    // Keeps the link for Timer2, which runs 100 ms later.
    void ReceiveLink(const std::string& link);
    void RestoreFromTray();
    void MinimizeToTray();
    bool InTray() const { return inTray_; }

    // The controls by their names.
    template <class T> T* Control(const char* name) const { return findChild<T*>(name); }

    // Sends the usage report to a URL (replaced in tests); empty: no report.
    std::function<int(const std::string& url)> SendReport;
    // Hides the window, reports, saves; closing the window runs it once.
    void Shutdown();
    // Called once the window has closed.
    std::function<void()> OnClosed;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* BuildBody();
    void ConnectPanes();
    void BuildTimers();
    void InstallDriver();
    QString PortalUrl(const QString& path) const;

    app::ProgramState& state_;
    QtMainWindowPort* port_;
    SkinnedFrame* frame_ = nullptr;
    TitleBar* title_ = nullptr;
    QWidget* body_ = nullptr;
    FileListsPane* lists_ = nullptr;
    PhonePanel* phone_ = nullptr;
    PortalTabs* tabs_ = nullptr;
    TrayMenu* tray_ = nullptr;
    QHash<QString, QTimer*> timers_;
    bool inTray_ = false;
    bool closing_ = false;
};

} // namespace tumoli::shell
