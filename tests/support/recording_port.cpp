/*
 * Implements a main-window port that turns each call into a line of text, the method name with its
 * arguments joined by commas, kept in calls_ under mutex_. The S and B helpers render text,
 * booleans, and controls and timers by the window's own names. Calls that need an answer take it
 * from queues the test filled, with a fixed default once a queue is empty.
 */
#include "support/recording_port.h"

#include "shell/window_names.h"

namespace tumoli::test {
namespace {
std::string S(std::string_view s) {
    return std::string(s);
}
std::string B(bool b) {
    return b ? "1" : "0";
}
std::string S(port::WindowControl control) {
    return shell::NameOf(control);
}
std::string S(port::WindowTimer timer) {
    return shell::NameOf(timer);
}
} // namespace

void RecordingPort::Record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingPort::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<port::RemoteConfig> RecordingPort::RemoteConfigs() const {
    std::lock_guard lock(mutex_);
    return remoteConfigs_;
}

// The line and the config are added under one lock, so the nth RemoteConfigReady line always
// matches remoteConfigs_[n], even with calls from several threads.
void RecordingPort::RemoteConfigReady(port::RemoteConfig config) {
    std::lock_guard lock(mutex_);
    calls_.push_back("RemoteConfigReady(" + B(config.Loaded) + ")");
    remoteConfigs_.push_back(std::move(config));
}

void RecordingPort::UpdateCurrentRow(int index, std::string_view progressText) {
    Record("UpdateCurrentRow(" + std::to_string(index) + "," + S(progressText) + ")");
}
void RecordingPort::DeleteCurrentRow(int index) {
    Record("DeleteCurrentRow(" + std::to_string(index) + ")");
}
void RecordingPort::DeleteHistoryRow(int index) {
    Record("DeleteHistoryRow(" + std::to_string(index) + ")");
}
void RecordingPort::DeleteHuishouRow(int index) {
    Record("DeleteHuishouRow(" + std::to_string(index) + ")");
}
namespace {
// Indexes by the view's integer value, so FileView's values must be 0, 1 and 2 in the order
// Current, History, Huishou.
const char* ViewName(port::FileView view) {
    static const char* names[] = {"Current", "History", "Huishou"};
    return names[static_cast<int>(view)];
}
} // namespace

void RecordingPort::ClearView(port::FileView view) {
    Record(std::string("ClearView(") + ViewName(view) + ")");
}
void RecordingPort::ShowFileList(port::FileView view) {
    Record(std::string("ShowFileList(") + ViewName(view) + ")");
}
void RecordingPort::SetCaption(port::WindowControl control, std::string_view text) {
    Record("SetCaption(" + S(control) + "," + S(text) + ")");
}
void RecordingPort::SetChecked(port::WindowControl control, bool checked) {
    Record("SetChecked(" + S(control) + "," + B(checked) + ")");
}
void RecordingPort::SetVisible(port::WindowControl control, bool visible) {
    Record("SetVisible(" + S(control) + "," + B(visible) + ")");
}
void RecordingPort::SetEnabled(port::WindowControl control, bool enabled) {
    Record("SetEnabled(" + S(control) + "," + B(enabled) + ")");
}
void RecordingPort::SetPosition(port::WindowControl control, int position) {
    Record("SetPosition(" + S(control) + "," + std::to_string(position) + ")");
}
// The call is recorded even when it fails; the result is false only while failTimers is set.
bool RecordingPort::SetTimer(port::WindowTimer timer, uint32_t intervalMs, bool enabled) {
    Record("SetTimer(" + S(timer) + "," + std::to_string(intervalMs) + "," + B(enabled) + ")");
    return !failTimers;
}
void RecordingPort::EnableTimer(port::WindowTimer timer, bool enabled) {
    Record("EnableTimer(" + S(timer) + "," + B(enabled) + ")");
}
void RecordingPort::ShowHint(std::string_view text) {
    Record("ShowHint(" + S(text) + ")");
}
// With YesNoDefaultNo the line gains ",No preselected"; answers are used in queue order, and Ok
// comes back once the queue is empty.
port::BoxAnswer RecordingPort::MessageBox(std::string_view text, std::string_view caption,
                                          port::BoxButtons buttons) {
    Record("MessageBox(" + S(text) + "," + S(caption) +
           (buttons == port::BoxButtons::YesNoDefaultNo ? ",No preselected)" : ")"));
    if (answers.empty()) return port::BoxAnswer::Ok;
    const auto a = answers.front();
    answers.pop_front();
    return a;
}

bool RecordingPort::ConfirmPasskey(std::string_view deviceAddress, std::string_view digits) {
    Record("ConfirmPasskey(" + S(deviceAddress) + "," + S(digits) + ")");
    // Record takes mutex_ itself, so the lock is taken only after it; taking it first would
    // deadlock on this non-recursive mutex. With no answer left the result is false, as for
    // Cancel.
    std::lock_guard lock(mutex_);
    if (confirmations.empty()) return false;
    const bool yes = confirmations.front();
    confirmations.pop_front();
    return yes;
}

std::optional<std::string> RecordingPort::RequestPin(std::string_view deviceAddress) {
    Record("RequestPin(" + S(deviceAddress) + ")");
    std::lock_guard lock(mutex_);
    // No queued PIN gives nullopt, the dialog's Cancel.
    if (pins.empty()) return std::nullopt;
    auto pin = pins.front();
    pins.pop_front();
    return pin;
}

} // namespace tumoli::test
