/*
 * Writes each port call as one text line on out_, made of the method name followed by its
 * arguments, with booleans written as true or false. Say serializes the writes, and no method
 * keeps any other state.
 */
#include "app/console_port.h"

#include <ostream>

namespace tumoli::app {
namespace {
const char* ViewName(FileView v) {
    switch (v) {
    case FileView::Current:
        return "Current";
    case FileView::History:
        return "History";
    case FileView::Huishou:
        return "Huishou";
    }
    // Reached only for a value outside the three named views, and then the view name is written
    // empty.
    return "";
}
std::string Flag(bool b) {
    return b ? "true" : "false";
}
std::string Str(std::string_view s) {
    return std::string(s);
}
} // namespace

void ConsolePort::Say(std::string_view line) {
    // The lock keeps lines from different threads from interleaving, and the flush makes each line
    // visible as soon as it is written.
    std::lock_guard lock(mutex_);
    out_ << line << '\n' << std::flush;
}

void ConsolePort::UpdateCurrentRow(int index, std::string_view progressText) {
    Say("UpdateCurrentRow " + std::to_string(index) + " " + Str(progressText));
}
void ConsolePort::DeleteCurrentRow(int index) {
    Say("DeleteCurrentRow " + std::to_string(index));
}
void ConsolePort::DeleteHistoryRow(int index) {
    Say("DeleteHistoryRow " + std::to_string(index));
}
void ConsolePort::DeleteHuishouRow(int index) {
    Say("DeleteHuishouRow " + std::to_string(index));
}
void ConsolePort::ClearView(FileView view) {
    Say(std::string("ClearView ") + ViewName(view));
}
void ConsolePort::SetCaption(std::string_view control, std::string_view text) {
    Say("SetCaption " + Str(control) + " " + Str(text));
}
void ConsolePort::SetChecked(std::string_view control, bool checked) {
    Say("SetChecked " + Str(control) + " " + Flag(checked));
}
void ConsolePort::SetVisible(std::string_view control, bool visible) {
    Say("SetVisible " + Str(control) + " " + Flag(visible));
}
void ConsolePort::SetEnabled(std::string_view control, bool enabled) {
    Say("SetEnabled " + Str(control) + " " + Flag(enabled));
}
bool ConsolePort::SetTimer(std::string_view timer, uint32_t intervalMs, bool enabled) {
    Say("SetTimer " + Str(timer) + " " + std::to_string(intervalMs) + " " + Flag(enabled));
    // Always reports that the timer was set.
    return true;
}
void ConsolePort::EnableTimer(std::string_view timer, bool enabled) {
    Say("EnableTimer " + Str(timer) + " " + Flag(enabled));
}
void ConsolePort::ShowHint(std::string_view text) {
    Say("ShowHint " + Str(text));
}
BoxAnswer ConsolePort::MessageBox(std::string_view text, std::string_view caption, BoxButtons) {
    Say("MessageBox " + Str(caption) + ": " + Str(text));
    // Returns Ok without waiting for input, whatever buttons were asked for.
    return BoxAnswer::Ok;
}

} // namespace tumoli::app
