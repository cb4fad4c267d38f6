#pragma once
// The main window (TKestForm): a borderless skinned frame with the file
// lists and the phone panel on the left and the portal's tabs on the right.

#include "app/program_state.h"
#include "shell/file_list_model.h"

#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QListView;
class QPushButton;
class QCheckBox;
class QStackedWidget;
class QTabWidget;
class QProgressBar;
class QVBoxLayout;
class QWebEngineView;

namespace tumoli::shell {

class QtMainWindowPort;
class SkinnedFrame;
class TitleBar;
class TrayMenu;

class TKestForm : public QWidget {
public:
    TKestForm(app::ProgramState& state, QWidget* parent = nullptr);
    ~TKestForm() override;

    QtMainWindowPort& Port() { return *port_; }
    app::ProgramState& State() { return state_; }

    // The start-up steps after the saved state is loaded, in their order.
    void StartScanWorker();
    void OpenFirstTab();
    void StartRemoteConfiguration();
    void MarkStartTime();
    void PressStartPages(); // the Bluetooth page, then the to-send list
    void StartDriveProbe();
    void OpenSidePage();

    // ---- list views (GUI thread) ----
    int OpenList() const { return openList_; }
    void SetOpenList(int list); // 1 to-send, 2 sent, 3 recycle
    void RefreshView(port::FileView view);
    void UpdateCurrentRow(int index, const std::string& progressText);
    void DeleteRow(port::FileView view, int index);
    void ClearView(port::FileView view);
    void RefreshDevView();
    void SetHeaderCaptions();
    FileListModel& Model(port::FileView view);
    void ShowHintBar(const QString& text);
    void HideHintBar();

    // ---- timers by name ----
    bool SetNamedTimer(const QString& name, int intervalMs, bool enabled);
    void EnableNamedTimer(const QString& name, bool enabled);
    QTimer* NamedTimer(const QString& name) const { return timers_.value(name); }

    // ---- hand-over of a command link ----
    void ReceiveLink(const std::string& link);
    void RestoreFromTray();
    void MinimizeToTray();
    bool InTray() const { return inTray_; }

    // The controls by their names.
    template <class T> T* Control(const char* name) const { return findChild<T*>(name); }
    TitleBar& Title() { return *title_; }
    SkinnedFrame& Frame() { return *frame_; }
    TrayMenu& Tray() { return *tray_; }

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
    void ConnectWindowPanes();
    void BuildLeft(QWidget* left);
    QWidget* BuildDevPanel();
    void BuildRight(QWidget* right);
    void BuildTimers();
    void OpenTab(const QString& url);
    void ProbeRemovableDrives();
    void ShowTransferPage(int page);
    void InstallDriver();
    QString PortalUrl(const QString& path) const;

    app::ProgramState& state_;
    QtMainWindowPort* port_;
    SkinnedFrame* frame_ = nullptr;
    TitleBar* title_ = nullptr;
    TrayMenu* tray_ = nullptr;
    QWidget* left_ = nullptr;
    QWidget* pnlDev_ = nullptr;
    QWidget* pnlHint_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QStackedWidget* devPages_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWebEngineView* sideBrowser_ = nullptr;
    QPushButton* listButtons_[3] = {};
    QListView* listViews_[3] = {};
    FileListModel* models_[3] = {};
    QListView* devList_ = nullptr;
    QHash<QString, QTimer*> timers_;
    int openList_ = 1;
    int transferPage_ = 0;
    bool inTray_ = false;
    bool closing_ = false;
    bool collapsed_ = false;
};

} // namespace tumoli::shell
