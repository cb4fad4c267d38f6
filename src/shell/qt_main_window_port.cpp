/*
 * Carries the worker side's calls to the main window onto the GUI thread. Calls with no answer go
 * through OnGui: they run at once when already on the GUI thread, and are otherwise queued on the
 * form so they run there in the order they were made. Calls that return a value go through
 * OnGuiAndWait and block the caller until the GUI thread has run them. Row updates read what they
 * need from the shared lists under TaskLock before queuing, so later changes cannot alter what a
 * queued call shows. Message boxes are recorded in openBoxes_ while they run, so CloseBoxes can
 * end them as declined.
 */
#include "shell/qt_main_window_port.h"

#include "records/locks.h"
#include "shell/file_lists_pane.h"
#include "shell/main_window.h"
#include "shell/pin_dialog.h"
#include "shell/window_lookup.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <mutex>
#include <stdexcept>

namespace tumoli::shell {

using port::FileView;

namespace {
// Converts by the view's length rather than looking for a terminating null, so a view into a
// larger string converts only its own characters.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
} // namespace

namespace {
// A queued call has no caller to throw to, and an exception must not unwind
// through Qt's event dispatch: a control or timer the window lacks ends the
// program there, loudly, with its name.
std::function<void()> EndingOnMissingNames(std::function<void()> work) {
    // The work is moved into the wrapper, so the queued copy owns it after the caller has
    // returned. Only std::logic_error is caught; any other exception passes through unchanged.
    return [work = std::move(work)] {
        try {
            work();
        } catch (const std::logic_error& e) {
            // The message is passed as an argument to a fixed "%s" format, so a '%' in a control's
            // name is printed rather than read as a format directive.
            qFatal("%s", e.what());
        }
    };
}
} // namespace

// Compares with the thread the form lives in. On that thread the work has run before OnGui
// returns; from any other thread OnGui returns before the work has run.
void QtMainWindowPort::OnGui(std::function<void()> work) {
    if (QThread::currentThread() == form_.thread())
        work();
    else
        QMetaObject::invokeMethod(&form_, EndingOnMissingNames(std::move(work)),
                                  Qt::QueuedConnection);
}

// A blocking queued call made from the form's own thread would wait on itself, which is why that
// case runs the work directly. The caller waits in both cases, so references captured by the work
// stay valid while it runs.
void QtMainWindowPort::OnGuiAndWait(const std::function<void()>& work) {
    if (QThread::currentThread() == form_.thread())
        work();
    else
        QMetaObject::invokeMethod(&form_, EndingOnMissingNames(work), Qt::BlockingQueuedConnection);
}

void QtMainWindowPort::RefreshCurrentView() {
    OnGui([this] { form_.Lists().RefreshView(FileView::Current); });
}
void QtMainWindowPort::RefreshHistoryView() {
    OnGui([this] { form_.Lists().RefreshView(FileView::History); });
}
void QtMainWindowPort::RefreshHuishouView() {
    OnGui([this] { form_.Lists().RefreshView(FileView::Huishou); });
}

// The caller has changed the list holding TaskLock (or holds none on the GUI
// thread): what the view needs is taken now, before a rebuild may overtake
// the queued call.
void QtMainWindowPort::UpdateCurrentRow(int index, std::string_view progressText) {
    // The line is copied out so the queued call does not read the shared list later without the
    // lock.
    std::string line;
    {
        std::lock_guard task(records::TaskLock());
        const auto& current = form_.State().Lists->CurrentList;
        // An index outside the list, as after the list has shrunk, drops the update and queues
        // nothing.
        if (index < 0 || index >= static_cast<int>(current.size())) return;
        line = current[static_cast<size_t>(index)];
    }
    // The line and the text are captured by value because the list and the caller's text may
    // change or go away before the GUI thread runs.
    OnGui([this, index, line = std::move(line), text = std::string(progressText)] {
        form_.Lists().UpdateCurrentRow(index, line, text);
    });
}
void QtMainWindowPort::DeleteRow(port::FileView view, int index) {
    uint64_t generation = 0;
    {
        std::lock_guard task(records::TaskLock());
        // The view's generation is read under TaskLock at the time of the call and travels with
        // the index, tying the deletion to the state of the view when it was asked for.
        generation = form_.Lists().Generation(view);
    }
    OnGui([this, view, index, generation] { form_.Lists().DeleteRow(view, index, generation); });
}
void QtMainWindowPort::DeleteCurrentRow(int index) {
    DeleteRow(FileView::Current, index);
}
void QtMainWindowPort::DeleteHistoryRow(int index) {
    DeleteRow(FileView::History, index);
}
void QtMainWindowPort::DeleteHuishouRow(int index) {
    DeleteRow(FileView::Huishou, index);
}
void QtMainWindowPort::ClearView(port::FileView view) {
    OnGui([this, view] { form_.Lists().ClearView(view); });
}
void QtMainWindowPort::AppendCurrentRow() {
    // The caller holds TaskLock and has just added the line: it is taken now,
    // so the row shows it even when more lines follow before the GUI runs.
    std::string line;
    uint64_t generation = 0;
    {
        std::lock_guard task(records::TaskLock());
        const auto& current = form_.State().Lists->CurrentList;
        // An empty list means there is no line to show, so nothing is queued.
        if (current.empty()) return;
        // Each call takes the last line at call time, so two appends made before the GUI thread
        // runs each carry their own line rather than both showing the newest.
        line = current.back();
        generation = form_.Lists().Generation(FileView::Current);
    }
    OnGui([this, line = std::move(line), generation] {
        form_.Lists().AppendCurrentRow(line, generation);
    });
}
void QtMainWindowPort::ShowFileList(port::FileView view) {
    OnGui([this, view] {
        // FileView values count from zero while the pane's lists count from one: a view with value
        // 0 opens list 1. SetOpenList is called only when that list is not already open, so asking
        // again for the open list does nothing.
        const int list = static_cast<int>(view) + 1;
        if (form_.Lists().OpenList() != list) form_.Lists().SetOpenList(list);
    });
}
void QtMainWindowPort::RefreshDevView() {
    OnGui([this] { form_.RefreshDevView(); });
}

void QtMainWindowPort::SetCaption(port::WindowControl control, std::string_view text) {
    // The text is converted before queuing because the string_view may not outlive the call.
    OnGui([this, control, t = Q(text)] {
        QWidget& w = FindControl(form_, control);
        // Buttons and labels both take a caption. Any other kind of control goes to WrongKind,
        // together with the kinds that were expected.
        if (auto* b = qobject_cast<QAbstractButton*>(&w))
            b->setText(t);
        else if (auto* l = qobject_cast<QLabel*>(&w))
            l->setText(t);
        else
            WrongKind(control, "a button or a label");
    });
}
void QtMainWindowPort::SetChecked(port::WindowControl control, bool checked) {
    OnGui([this, control, checked] {
        // Only a button can be checked; any other control goes to WrongKind.
        auto* b = qobject_cast<QAbstractButton*>(&FindControl(form_, control));
        if (!b) WrongKind(control, "a button");
        b->setChecked(checked);
    });
}
void QtMainWindowPort::SetVisible(port::WindowControl control, bool visible) {
    OnGui([this, control, visible] { FindControl(form_, control).setVisible(visible); });
}
void QtMainWindowPort::SetPosition(port::WindowControl control, int position) {
    OnGui([this, control, position] {
        // A progress bar is required. A value outside the bar's range leaves the bar unchanged,
        // which is Qt's behaviour for QProgressBar::setValue.
        auto* bar = qobject_cast<QProgressBar*>(&FindControl(form_, control));
        if (!bar) WrongKind(control, "a progress bar");
        bar->setValue(position);
    });
}
void QtMainWindowPort::SetEnabled(port::WindowControl control, bool enabled) {
    OnGui([this, control, enabled] { FindControl(form_, control).setEnabled(enabled); });
}

bool QtMainWindowPort::SetTimer(port::WindowTimer timer, uint32_t intervalMs, bool enabled) {
    bool ok = false;
    // The call waits because its result, whether the form could set the named timer, goes back to
    // the caller.
    OnGuiAndWait([&] { ok = form_.SetNamedTimer(timer, static_cast<int>(intervalMs), enabled); });
    return ok;
}
void QtMainWindowPort::EnableTimer(port::WindowTimer timer, bool enabled) {
    // Unlike SetTimer, nothing is returned, so the call is only queued.
    OnGui([this, timer, enabled] { form_.EnableNamedTimer(timer, enabled); });
}
void QtMainWindowPort::ShowHint(std::string_view text) {
    OnGui([this, t = Q(text)] { form_.Lists().ShowHintBar(t); });
}

port::BoxAnswer QtMainWindowPort::MessageBox(std::string_view text, std::string_view caption,
                                             port::BoxButtons buttons) {
    // The answer comes from ShowBox, either the installed answerer's or the button that closed the
    // box.
    return ShowBox(text, caption, buttons, false);
}

void QtMainWindowPort::ErrorBox(std::string_view text, std::string_view caption) {
    // The answer is discarded. The box has a single Ok button and the critical icon.
    ShowBox(text, caption, port::BoxButtons::Ok, true);
}

port::BoxAnswer QtMainWindowPort::ShowBox(std::string_view text, std::string_view caption,
                                          port::BoxButtons buttons, bool error) {
    port::BoxAnswer answer = port::BoxAnswer::Ok;
    OnGuiAndWait([&] {
        // An installed answerer replaces the box entirely: nothing is shown and nothing enters
        // openBoxes_, so CloseBoxes has nothing to end.
        if (answerer_) {
            answer = answerer_(text, caption, buttons);
            return;
        }
        // YesNo and YesNoDefaultNo are treated alike; both get No as the default button below.
        const bool yesNo =
            buttons == port::BoxButtons::YesNo || buttons == port::BoxButtons::YesNoDefaultNo;
        // Any buttons value other than the two yes/no kinds and OkCancel gets a single Ok button.
        const auto choice = yesNo ? QMessageBox::Yes | QMessageBox::No
                            : buttons == port::BoxButtons::OkCancel
                                ? QMessageBox::Ok | QMessageBox::Cancel
                                : QMessageBox::Ok;
        QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, Q(caption),
                        Q(text), choice, &form_);
        // A question is never answered Yes by a stray Enter.
        if (yesNo) box.setDefaultButton(QMessageBox::No);
        // This is the button CloseBoxes presses when the window goes: No for a question, Cancel
        // for OkCancel, and Ok otherwise.
        const auto declined = yesNo                                   ? QMessageBox::No
                              : buttons == port::BoxButtons::OkCancel ? QMessageBox::Cancel
                                                                      : QMessageBox::Ok;
        // The entry is added before exec, so a box opened while this one runs lands after it.
        // Entries are removed by identity after exec rather than popped, so boxes may close in any
        // order.
        openBoxes_.push_back({&box, declined});
        // exec runs a nested event loop: queued OnGui work, and further boxes, may run while this
        // one waits.
        const int r = box.exec();
        std::erase_if(openBoxes_, [&](const OpenBox& b) { return b.Box == &box; });
        // Any result that is not Yes, No or Cancel, Ok included, maps to Ok.
        answer = r == QMessageBox::Yes      ? port::BoxAnswer::Yes
                 : r == QMessageBox::No     ? port::BoxAnswer::No
                 : r == QMessageBox::Cancel ? port::BoxAnswer::Cancel
                                            : port::BoxAnswer::Ok;
    });
    return answer;
}

void QtMainWindowPort::CloseBoxes() {
    // QPointer turns null once its box has been deleted, so such an entry is skipped. done() ends
    // the box's exec with its declined button, and ShowBox then removes the entry itself.
    for (const OpenBox& b : openBoxes_)
        if (b.Box) b.Box->done(b.Declined);
}

std::vector<std::string> QtMainWindowPort::DownloadFolderList() {
    std::vector<std::string> folders;
    // The folders are read on the GUI thread and copied back to the waiting caller.
    OnGuiAndWait([&] { folders = form_.DownloadFolders(); });
    return folders;
}

std::optional<std::string> QtMainWindowPort::RequestPin(std::string_view deviceAddress) {
    std::optional<std::string> pin;
    // When set, the PIN answerer stands in for the dialog. Whatever either one returns, including
    // no value, is passed back to the caller unchanged.
    OnGuiAndWait([&] {
        pin = pinAnswerer_ ? pinAnswerer_(deviceAddress)
                           : TfmRequestPIN::Ask(Q(deviceAddress), &form_);
    });
    return pin;
}

bool QtMainWindowPort::ConfirmPasskey(std::string_view deviceAddress, std::string_view digits) {
    bool yes = false;
    OnGuiAndWait([&] { yes = TfmRequestPIN::Confirm(Q(deviceAddress), Q(digits), &form_); });
    return yes;
}

void QtMainWindowPort::RemoteConfigReady(port::RemoteConfig config) {
    // The configuration is moved into the queued call. OnRemoteConfig is checked only when that
    // call runs, so a handler set after the call was queued still receives it.
    OnGui([this, config = std::move(config)] {
        if (OnRemoteConfig) OnRemoteConfig(config);
    });
}

} // namespace tumoli::shell
