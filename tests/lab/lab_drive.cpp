// The lab's hand on the program's window: a library preloaded into the real
// program (LD_PRELOAD=liblab_drive.so tumoli) that, once the application
// object exists, plays the steps LAB_DRIVE names on the window's controls
// as a user's clicks would, and writes what it sees to LAB_DRIVE_LOG. It
// knows the window only through Qt: the controls' names, buttons, views
// and their models; nothing of the program is linked in.
//
// Steps, separated by ";", each given LAB_DRIVE_WAIT seconds (300); a
// failed step other than send ends the run (quit):
//   send ADDRESS  the phone's row (after the scan found it) chosen, 发 送
//                 pressed, and the send's end awaited (both buttons back)
//   cable         the data-cable page (数据线下载)
//   root PREFIX   waits until the folder tree's top node starts with PREFIX
//   left PREFIX   waits until it no longer does
//   copy          the tree's top node chosen, 发送 pressed, the pass's end
//                 awaited
//   quit          the program ended as the session ends it (SIGTERM): it
//                 saves its lists
// The log has a line for each step's end ("done STEP: ..." or "FAILED
// STEP: ..."), each new hint bar text ("hint ..."), each new top node of
// the tree ("root ...") and each message box, which the user answers with
// yes where it asks, else with its default button; the PIN window with OK.
//
// Only in the program itself (a browser process started from it runs
// without it).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class Drive : public QObject {
public:
    Drive(QStringList steps, FILE* log, int waitSeconds)
        : steps_(std::move(steps)), log_(log), waitMs_(waitSeconds * 1000LL) {
        clock_.start();
        stepClock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start(100);
    }

private:
    template <typename T> T* Find(const char* name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w =
                    top->objectName() == name ? qobject_cast<T*>(top) : top->findChild<T*>(name))
                return w;
        return nullptr;
    }

    void Log(const QString& line) {
        std::fprintf(log_, "[%7.1f] %s\n", static_cast<double>(clock_.elapsed()) / 1000.0,
                     line.toUtf8().constData());
        std::fflush(log_);
    }

    // The tree's one top node: the folder the tree shows.
    QString TreeRoot(QModelIndex* top = nullptr) const {
        auto* tree = Find<QTreeView>("RzShellTree1");
        if (!tree || !tree->model()) return {};
        const QModelIndex node = tree->model()->index(0, 0, tree->rootIndex());
        if (top) *top = node;
        return tree->model()->data(node, QFileSystemModel::FilePathRole).toString();
    }

    void Watch() {
        if (auto* hint = Find<QLabel>("lb_hint"); hint && hint->text() != hint_) {
            hint_ = hint->text();
            Log("hint " + hint_);
        }
        if (const QString root = TreeRoot(); root != root_) {
            root_ = root;
            Log("root " + root_);
        }
        // The PIN window: the user at it says yes (OK), whatever it shows.
        if (auto* ok = Find<QAbstractButton>("btOK"); ok && ok->isVisible()) {
            auto* pin = Find<QLineEdit>("edPIN");
            Log("pin window " + (pin ? pin->text() : QString()) + ": OK");
            ok->click();
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                Log("box " + box->text());
                boxes_ = true;
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
                else if (QAbstractButton* answer = box->defaultButton())
                    answer->click();
                else
                    box->accept();
            }
    }

    void Tick() {
        Watch();
        if (steps_.isEmpty()) return;
        const QString step = steps_.first().trimmed();
        const QString arg = step.section(' ', 1).trimmed();
        bool done = false;
        if (step.startsWith("send ")) {
            done = Send(arg);
        } else if (step == "cable") {
            if (auto* b = Find<QAbstractButton>("btn_dataline")) b->click();
            done = true;
            Log("done cable");
        } else if (step.startsWith("root ")) {
            done = root_.startsWith(arg);
            if (done) Log("done root: " + root_);
        } else if (step.startsWith("left ")) {
            done = !root_.isEmpty() && !root_.startsWith(arg);
            if (done) Log("done left: " + root_);
        } else if (step == "copy") {
            done = Copy();
        } else if (step == "quit") {
            Log("done quit");
            steps_.clear();
            ::kill(::getpid(), SIGTERM);
            return;
        } else {
            Fail(step, "no such step");
            return;
        }
        if (done) {
            Next();
        } else if (stepClock_.elapsed() > waitMs_) {
            Fail(step, "time is up (hint: " + hint_ + ")");
        }
    }

    void Next() {
        steps_.removeFirst();
        stepClock_.restart();
        pressed_ = false;
        sawBusy_ = false;
        boxes_ = false;
    }

    // A failed send lets the steps after it run; any other failed step ends
    // the run, since the steps after it assume it happened.
    void Fail(const QString& step, const QString& why) {
        Log("FAILED " + step + ": " + why);
        if (step.startsWith("send")) {
            Next();
            return;
        }
        steps_ = QStringList{"quit"};
        stepClock_.restart();
    }

    bool Send(const QString& address) {
        auto* list = Find<QAbstractItemView>("lv_BtDev");
        auto* send = Find<QAbstractButton>("btn_devsend");
        if (!list || !send || !list->model()) return false;
        if (!pressed_) {
            if (!send->isEnabled()) return false; // the scan still runs
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex i = list->model()->index(row, 0);
                if (!i.data().toString().contains(address)) continue;
                list->setCurrentIndex(i);
                send->click();
                pressed_ = true;
                Log("pressed 发 送 for " + i.data().toString().simplified());
                return false;
            }
            return false;
        }
        if (!send->isEnabled()) sawBusy_ = true;
        if (boxes_) {
            Fail("send", "refused");
            return false;
        }
        if (!sawBusy_ || !send->isEnabled()) return false;
        Log("done send: " + hint_);
        return true;
    }

    bool Copy() {
        auto* tree = Find<QTreeView>("RzShellTree1");
        auto* send = Find<QAbstractButton>("btn_usbSend");
        if (!tree || !send) return false;
        if (!pressed_) {
            QModelIndex top;
            TreeRoot(&top);
            if (!top.isValid() || !send->isEnabled()) return false;
            tree->setCurrentIndex(top);
            send->click();
            pressed_ = true;
            Log("pressed 发送 into " + root_);
            return false;
        }
        if (!send->isEnabled()) sawBusy_ = true;
        if (boxes_ && !sawBusy_) {
            Fail("copy", "refused");
            return false;
        }
        if (!sawBusy_ || !send->isEnabled()) return false;
        Log("done copy: " + hint_);
        return true;
    }

    QStringList steps_;
    FILE* log_;
    qint64 waitMs_;
    QElapsedTimer clock_, stepClock_;
    QTimer timer_;
    QString hint_, root_;
    bool pressed_ = false;
    bool sawBusy_ = false;
    bool boxes_ = false;
};

bool IsTheProgram() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    const std::string exe(buf, static_cast<size_t>(n));
    return exe.size() >= 7 && exe.compare(exe.size() - 7, 7, "/tumoli") == 0;
}

void StartDrive() {
    // The browser's helper processes are started later: not them.
    ::unsetenv("LD_PRELOAD");
    const char* steps = std::getenv("LAB_DRIVE");
    if (!IsTheProgram() || !steps || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const char* path = std::getenv("LAB_DRIVE_LOG");
    FILE* log = path ? std::fopen(path, "a") : nullptr;
    const char* wait = std::getenv("LAB_DRIVE_WAIT");
    const int seconds = wait ? std::atoi(wait) : 0;
    new Drive(QString::fromUtf8(steps).split(';', Qt::SkipEmptyParts), log ? log : stderr,
              seconds > 0 ? seconds : 300);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDrive)
