#include "shell/data_cable_page.h"

#include "app/copy_leftovers.h"
#include "shell/copy_worker.h"
#include "shell/folder_tree_filter.h"
#include "shell/named_button.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTreeView>
#include <QVBoxLayout>

namespace tumoli::shell {

namespace {
constexpr int kProbeTries = 10;
constexpr int kProbeGapMs = 200;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

DataCablePage::DataCablePage(QWidget* parent) : QWidget(parent) {
    setObjectName("ts_dataline");
    CopyFile = [](const app::CableCopy::Job& job, bool overwrite,
                  const CopyWorker::Progress& progress, platform::CopyStop* stop) {
        return app::CableCopy::Copy(job, overwrite, progress, stop);
    };
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeView(this);
    tree_->setObjectName("RzShellTree1");
    folders_ = new QFileSystemModel(tree_);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setReadOnly(true);
    filter_ = new FolderTreeFilter(folders_, tree_);
    tree_->setModel(filter_);
    for (int c = 1; c < 4; ++c)
        tree_->hideColumn(c);
    tree_->setHeaderHidden(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->addWidget(tree_, 1);
    drives_ = new QComboBox(this);
    drives_->setObjectName("RzDriveComboBox1");
    v->addWidget(drives_);
    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    newFolder_ = NamedButton(this, "btn_usbNewFolder", "新建", "新建文件夹");
    send_ = NamedButton(this, "btn_usbSend", "发送");
    bar->addWidget(newFolder_);
    bar->addWidget(send_);
    v->addLayout(bar);
    SetRootPath("/");
    RefreshDriveBox();

    connect(drives_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(volumes_.size()))
            SetRootPath(Q(volumes_[static_cast<size_t>(i)].MountPoint));
    });
    connect(newFolder_, &QPushButton::clicked, this, [this] { NewFolder(); });
    connect(send_, &QPushButton::clicked, this, [this] { SendToFolder(); });

    probeTimer_.setInterval(kProbeGapMs);
    connect(&probeTimer_, &QTimer::timeout, this, [this] {
        // The tree may not take a root the system is still mounting; it is
        // set again until it sticks or the tries run out.
        if (RootPath() != probeTarget_) SetRootPath(probeTarget_);
        if (++probeTries_ >= kProbeTries || RootPath() == probeTarget_) {
            probeTimer_.stop();
            RefreshDriveBox();
        }
    });

    watch_ = std::make_unique<platform::MountTableWatch>();
    if (watch_->Fd() >= 0) {
        watchNotifier_ = new QSocketNotifier(watch_->Fd(), QSocketNotifier::Exception, this);
        connect(watchNotifier_, &QSocketNotifier::activated, this, [this] {
            watch_->Rearm();
            MountTableChanged();
        });
    }
}

DataCablePage::~DataCablePage() = default;

void DataCablePage::Attach(records::FileLists& lists, port::MainWindowPort& port,
                           service::UsageCounters& counters) {
    lists_ = &lists;
    port_ = &port;
    counters_ = &counters;
}

QString DataCablePage::RootPath() const {
    return filter_->Root();
}

void DataCablePage::SetRootPath(const QString& path) {
    filter_->SetRoot(path);
    tree_->setRootIndex(filter_->ViewRoot());
    tree_->expand(filter_->IndexOf(filter_->Root()));
    // A folder chosen under the old root is out of sight now: copying into
    // it would put the files where the user no longer looks.
    tree_->setCurrentIndex(QModelIndex());
}

bool DataCablePage::SelectFolder(const QString& path) {
    const QModelIndex at = filter_->IndexOf(path);
    if (!at.isValid()) return false;
    tree_->setCurrentIndex(at);
    return true;
}

void DataCablePage::RefreshDriveBox() {
    volumes_ = app::CurrentVolumes();
    drives_->clear();
    const auto holding = app::VolumeHolding(volumes_, RootPath().toStdString());
    for (const auto& volume : volumes_) {
        drives_->addItem(Q(volume.BoxText()), Q(volume.MountPoint));
        if (holding && volume == *holding) drives_->setCurrentIndex(drives_->count() - 1);
    }
}

void DataCablePage::ProbeDrives() {
    const auto removable = app::FirstRemovable(app::CurrentVolumes());
    if (!removable) return;
    probeTarget_ = Q(removable->MountPoint);
    probeTries_ = 0;
    if (RootPath() != probeTarget_) SetRootPath(probeTarget_);
    probeTimer_.start();
}

void DataCablePage::MountTableChanged() {
    const auto before = volumes_;
    const auto after = app::CurrentVolumes();
    const auto changes = app::DiffVolumes(before, after);
    if (!changes.Removed.empty()) {
        // In place of drive C: the volume holding the home folder.
        const auto home = app::VolumeHolding(after, QDir::homePath().toStdString());
        SetRootPath(home ? Q(home->MountPoint) : QString("/"));
        RefreshDriveBox();
    }
    if (!changes.Arrived.empty()) {
        app::CopyLeftovers::Process().VolumesArrived(changes.Arrived);
        emit DeviceArrived();
    }
    volumes_ = after;
}

QString DataCablePage::ChosenPath() const {
    // Nothing chosen is nothing: never the root the tree happens to show,
    // nor a current row whose selection a Ctrl+click took back.
    const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return {};
    const QString path = filter_->PathOf(selected.first());
    const QString root = RootPath();
    const bool shown =
        !path.isEmpty() && (path == root || root == "/" || path.startsWith(root + '/'));
    return shown ? path : QString();
}

void DataCablePage::Tell(const char* text) {
    if (port_)
        port_->MessageBox(text, "提示信息", port::BoxButtons::Ok);
    else
        QMessageBox::information(window(), "提示信息", text);
}

void DataCablePage::NewFolder() {
    const auto folder = app::ChosenFolder(ChosenPath().toStdString());
    if (!folder) {
        Tell(app::kTextChooseFolder);
        return;
    }
    const QString path = Q(app::NewFolderPath(*folder));
    if (!QDir().mkdir(path)) {
        QMessageBox::critical(window(), "Tumoli", "无法创建文件夹 " + path);
        return;
    }
    // The model shows the new folder as the file system reports it.
    SelectFolder(path);
}

void DataCablePage::SendToFolder() {
    if (!lists_ || copy_ || stopping_ || (BlockedWhile && BlockedWhile())) return;
    const auto folder = app::ChosenFolder(ChosenPath().toStdString());
    if (!folder) {
        Tell(app::kTextChooseSendFolder);
        return;
    }
    port_->ShowHint(app::kTextCopyStarts);
    port_->EnableTimer(port::WindowTimer::HideHintBar, false);
    copy_ = std::make_unique<app::CableCopy>(*lists_, *folder, *port_, *counters_);
    newFolder_->setEnabled(false);
    send_->setEnabled(false);
    window()->setCursor(Qt::BusyCursor);
    NextCopy();
}

void DataCablePage::NextCopy() {
    auto job = copy_->Next();
    if (!job) {
        copy_->End();
        copy_.reset();
        window()->unsetCursor();
        newFolder_->setEnabled(true);
        send_->setEnabled(true);
        emit CopyFinished();
        return;
    }
    job_ = std::move(*job);
    bool overwrite = false;
    if (job_.TargetExists) {
        overwrite = port_->MessageBox(app::kTextOverwriteQuestion, app::kCaptionOverwrite,
                                      port::BoxButtons::YesNoDefaultNo) == port::BoxAnswer::Yes;
        // The program ended while the question was open: the file was never
        // begun, and nothing more is.
        if (stopping_ || !copy_) return;
    }
    shownPercent_ = -1;
    worker_ = std::make_unique<CopyWorker>(
        this, CopyFile, job_, overwrite,
        [this, title = job_.Record.Title](uint64_t done, uint64_t total) {
            // The hint changes only with the percentage.
            const int percent = total ? static_cast<int>(done * 100 / total) : 100;
            if (percent == shownPercent_) return;
            shownPercent_ = percent;
            port_->ShowHint(app::CopyProgressText(title, done, total));
        },
        [this](platform::CopyResult result) { CopyDone(result); });
}

void DataCablePage::CopyDone(platform::CopyResult result) {
    worker_.reset();
    copy_->Finish(job_, result);
    // An end handled while the program ends is recorded; nothing follows.
    if (!stopping_) NextCopy();
}

void DataCablePage::StopForExit() {
    stopping_ = true;
}

void DataCablePage::FinishForExit() {
    stopping_ = true;
    if (!copy_) return;
    if (worker_) {
        auto result = worker_->WaitFor(ExitWait);
        if (!result) {
            if (worker_->Stop()) {
                // Nothing of it is at the target now, nor will be, whenever
                // a write that hangs on a stick gone bad returns.
                result = worker_->WaitFor(std::chrono::milliseconds(0))
                             .value_or(platform::CopyResult::Cancelled);
            } else {
                // It was already putting its whole, synced file in place:
                // the lists say what the stick will hold.
                result = worker_->WaitFor(kAbortWait).value_or(platform::CopyResult::Copied);
            }
        }
        worker_->Release();
        worker_.reset();
        copy_->Finish(job_, *result);
    }
    copy_.reset();
    window()->unsetCursor();
}

} // namespace tumoli::shell
