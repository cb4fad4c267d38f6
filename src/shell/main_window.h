#pragma once
// The main window (TKestForm, object name KestForm): a borderless skinned
// frame with the title bar on top, the file lists and the phone panel on
// the left, the portal's tabs on the right, and the tray icon with the main
// menu. It composes those panes and wires what one asks of another; it
// keeps what belongs to the window itself: the named timers, the
// main-window port, the download tasks' environment, the hand-over of
// command links, the tray state and the shutdown. The portal's links are
// carried out by PortalLinks, the pop-ups by PopupCatcher, the remote
// configuration's banners by AdPresenter; MainWindowGuard keeps the window
// disabled while a window over it shows.
//
// GUI thread only. Workers reach it through Port(), which hands every call
// over to this thread in order.

#include "app/program_state.h"
#include "download/tasks/task_environment.h"
#include "port/window_controls.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tumoli::bluetooth {
class BluetoothLayer;
}

namespace tumoli::shell {

class AdPresenter;
class BrowserProfile;
class FileButtonBar;
class FileListMenus;
class MainWindowGuard;
class FileListsPane;
class FileDropTarget;
class PhonePanel;
class PhoneTransfer;
class PopupCatcher;
class PortalLinks;
class PortalTabs;
class TnewDown;
class TnewWeb;
class QtMainWindowPort;
class SkinnedFrame;
class TFormFileInfo;
class TitleBar;
class TrayMenu;

class TKestForm : public QWidget {
public:
    // Every web view of the window uses `browser`'s profile.
    TKestForm(app::ProgramState& state, BrowserProfile& browser, QWidget* parent = nullptr);
    ~TKestForm() override;

    QtMainWindowPort& Port() { return *port_; }
    app::ProgramState& State() { return state_; }

    // The panes, for the port, the start-up and tests.
    SkinnedFrame& Frame() { return *frame_; }
    TitleBar& Title() { return *title_; }
    FileListsPane& Lists() { return *lists_; }
    PhonePanel& Phone() { return *phone_; }
    PhoneTransfer& Transfer() { return *transfer_; }
    PortalTabs& Tabs() { return *tabs_; }
    TrayMenu& Tray() { return *tray_; }
    PortalLinks& Links() { return *links_; }
    PopupCatcher& Popups() { return *popups_; }
    FileListMenus& ListMenus() { return *menus_; }
    AdPresenter& Ads() { return *ads_; }
    MainWindowGuard& Guard() { return *guard_; }
    // What download tasks and orders started here are given.
    download::TaskEnvironment& TaskEnv() { return env_; }

    // The pop-up browser window, the new-task dialog and the task properties
    // window, made after this window; links and list actions open them.
    void AttachWindows(TnewWeb* newWeb, TnewDown* newDown, TFormFileInfo* fileInfo);
    // The new-task dialog's folder list (the saved one until it exists).
    std::vector<std::string> DownloadFolders() const;
    // The start-up steps after the saved state is loaded, in their order.
    // The Bluetooth layer made at start-up (null: none); its scan worker
    // starts and scans once.
    void StartScanWorker(bluetooth::BluetoothLayer* layer);
    void OpenFirstTab();
    void StartRemoteConfiguration();
    void MarkStartTime();
    void PressStartPages(); // the Bluetooth page, then the to-send list
    void StartDriveProbe();
    void OpenSidePage();

    // The phone list from BtDevList, the locked phone marked.
    void RefreshDevView();

    // ---- the window's timers (Timer1 .. Timer13) ----
    // False for an interval that is not positive; a timer the window lacks
    // throws std::logic_error (window_lookup.h).
    bool SetNamedTimer(port::WindowTimer timer, int intervalMs, bool enabled);
    void EnableNamedTimer(port::WindowTimer timer, bool enabled);
    QTimer* NamedTimer(port::WindowTimer timer) const;

    // ---- hand-over of a command link; the tray ----
    // A hand-over text ("1" + link, from a second start or our own pages);
    // any other text is ignored. `sourcePage` is the page the link was
    // clicked on, "" from outside the program.
    void HandOver(const std::string& text, const std::string& sourcePage = {});
    // Queues the link for Timer2, which runs 100 ms later.
    void ReceiveLink(const std::string& link, const std::string& sourcePage = {});
    // Out of the tray (or the taskbar) in the state it had: a maximised
    // window comes back maximised.
    void RestoreFromTray();
    // Into the tray; where the desktop has none, minimised to the taskbar.
    void MinimizeToTray();
    // Back from the tray or the taskbar when it sits there.
    void RestoreWindow();
    bool InTray() const { return inTray_; }
    // A portal page in a new tab: the help forum, the feedback page.
    void OpenPortalTab(const QString& path);
    // "http://" + the portal host + path; with no portal, the local page
    // that says how to set one.
    QString PortalUrl(const QString& path) const;
    // Another portal chosen in the options: the tabs' home, the pop-up rule
    // and the side page follow, a tab opens on it, and the remote
    // configuration is fetched when there was no portal before; with none
    // now, its retry (Timer7) and the banner rotation (Timer4) stop.
    void UsePortal(const std::string& host);

    // A link of the banners, the ad or the about window in the desktop's
    // browser: http and https only, never through a shell.
    void OpenLink(const QString& link);
    // Opens a web address in the desktop's browser (replaced in tests).
    std::function<bool(const std::string& address)> OpenInBrowser;
    // Timer1, the automatic scan: wakes the scan worker when it is idle and
    // no send runs (replaced in tests).
    std::function<void()> WakeScanWorker;
    // The controls by their names.
    template <class T> T* Control(const char* name) const { return findChild<T*>(name); }

    // Sends the usage report to a URL (replaced in tests); empty: no report.
    std::function<int(const std::string& url)> SendReport;
    // Hides the window, reports, saves, stops the download tasks. Runs once,
    // whoever asks first: closing the window, the session's end, the
    // application quitting.
    void Shutdown();
    bool ShutDown() const { return shutDown_; }
    // Writes Config.ini and the list files and runs on: the session saving
    // its state. Nothing once the shutdown ran. True when all were written.
    bool SaveNow();
    // Called once the window has closed.
    std::function<void()> OnClosed;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The portal host without its port: marks the portal's details pages.
    std::string PortalDomain() const;
    QWidget* BuildBody();
    void ConnectPanes();
    void BuildTimers();
    void InstallDriver();
    void BuildTaskEnvironment(BrowserProfile& browser);

    app::ProgramState& state_;
    QtMainWindowPort* port_;
    download::TaskEnvironment env_;
    BrowserProfile& browser_;
    PopupCatcher* popups_ = nullptr;
    PortalLinks* links_ = nullptr;
    AdPresenter* ads_ = nullptr;
    MainWindowGuard* guard_ = nullptr;
    QPointer<TnewDown> newDown_;
    QPointer<TFormFileInfo> fileInfo_;
    FileListMenus* menus_ = nullptr;
    FileButtonBar* buttonBar_ = nullptr;
    SkinnedFrame* frame_ = nullptr;
    TitleBar* title_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* leftColumn_ = nullptr;
    FileListsPane* lists_ = nullptr;
    PhonePanel* phone_ = nullptr;
    PhoneTransfer* transfer_ = nullptr;
    PortalTabs* tabs_ = nullptr;
    TrayMenu* tray_ = nullptr;
    bool inTray_ = false;
    bool restoreMaximized_ = false;
    bool closing_ = false;
    bool shutDown_ = false;
};

} // namespace tumoli::shell
