#pragma once
// The data-cable page of the phone panel (ts_dataline): the folder tree
// RzShellTree1, the drive box RzDriveComboBox1 (the real mounted volumes,
// "/" first) and the buttons btn_usbNewFolder and btn_usbSend, which copies
// the to-send files into the chosen folder. The tree's root is a node the
// user chooses like any folder; with nothing chosen both buttons ask for a
// folder instead of falling back to the root. It watches the mount table: a
// volume that arrives asks for the drive probe (Timer5), one that goes
// sends the tree back to the volume holding the home folder.
//
// GUI thread only. The byte copy runs on a worker thread of the page's own
// (CopyWorker); the lists change only on this thread, under TaskLock.

#include "app/cable_copy.h"
#include "app/volumes.h"
#include "platform/mount_table.h"

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class QComboBox;
class QFileSystemModel;
class QPushButton;
class QSocketNotifier;
class QTreeView;

namespace tumoli::shell {

class CopyWorker;
class FolderTreeFilter;

class DataCablePage : public QWidget {
    Q_OBJECT
public:
    explicit DataCablePage(QWidget* parent);
    ~DataCablePage() override;

    // What the copy works on; until attached the send button does nothing.
    void Attach(records::FileLists& lists, port::MainWindowPort& port,
                service::UsageCounters& counters);

    // The removable-drive probe (Timer5): the tree goes to the first
    // removable volume, retried on a timer, then the drive box follows.
    void ProbeDrives();
    // The mount table changed (also called by the watch itself).
    void MountTableChanged();

    // The tree's root folder ("/" at first), its one top node. Setting it
    // leaves nothing chosen.
    QString RootPath() const;
    void SetRootPath(const QString& path);
    // Chooses a folder the tree shows, as a click on it does; false when it
    // shows no such folder.
    bool SelectFolder(const QString& path);
    // Fills the drive box and selects the volume of the tree's root.
    void RefreshDriveBox();

    // The two buttons, as a click does.
    void NewFolder();
    void SendToFolder();
    bool Copying() const { return copy_ != nullptr; }
    // The program begins to end, before anything handles events: no
    // further file is begun, not even from a copy's end already queued.
    void StopForExit();
    // The program ends: the file being copied gets up to ExitWait to finish,
    // is cut short after that (nothing is left at its target), and its
    // result is recorded; no further file is begun and nothing more is
    // asked. Returns once the lists hold the outcome.
    void FinishForExit();
    static constexpr std::chrono::milliseconds kExitWait{10000};
    static constexpr std::chrono::milliseconds kAbortWait{2000};
    std::chrono::milliseconds ExitWait = kExitWait;
    // How a file is copied (tests slow it down).
    std::function<platform::CopyResult(const app::CableCopy::Job&, bool overwrite,
                                       const std::function<void(uint64_t, uint64_t)>& progress,
                                       platform::CopyStop* stop)>
        CopyFile;
    // While this says so (a Bluetooth send runs), the send button does nothing.
    std::function<bool()> BlockedWhile;

signals:
    // A volume was mounted: the window runs the probe through Timer5.
    void DeviceArrived();
    // The pass of SendToFolder ended.
    void CopyFinished();

private:
    // The chosen folder; empty when none is.
    QString ChosenPath() const;
    // A message box through the window's port once attached.
    void Tell(const char* text);
    void NextCopy();
    void CopyDone(platform::CopyResult result);

    QTreeView* tree_;
    QFileSystemModel* folders_;
    FolderTreeFilter* filter_;
    QComboBox* drives_;
    QPushButton* newFolder_;
    QPushButton* send_;
    std::vector<app::Volume> volumes_;
    std::unique_ptr<platform::MountTableWatch> watch_;
    QSocketNotifier* watchNotifier_ = nullptr;
    QTimer probeTimer_;
    QString probeTarget_;
    int probeTries_ = 0;

    records::FileLists* lists_ = nullptr;
    port::MainWindowPort* port_ = nullptr;
    service::UsageCounters* counters_ = nullptr;
    std::unique_ptr<app::CableCopy> copy_;
    app::CableCopy::Job job_;
    std::unique_ptr<CopyWorker> worker_;
    int shownPercent_ = -1;
    bool stopping_ = false;
};

} // namespace tumoli::shell
