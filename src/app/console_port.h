/*
 * Lets the program's main-window calls run against any output stream, such as standard output or a
 * test's string stream. The refresh calls defined inline each pass their own method name to Say,
 * and the other overrides are defined out of line. The download folder list is set at construction
 * or replaced through SetDownloadFolders, and each DownloadFolderList call returns a copy of it.
 */
#pragma once
// The main-window port for running without a window: every request is
// written as one line to a stream, and questions get their default answer.

#include "app/main_window_port.h"

#include <iosfwd>
#include <mutex>

namespace tumoli::app {

class ConsolePort : public MainWindowPort {
public:
    // Only a reference to the stream is kept, so the stream must outlive the port. With no folders
    // given, DownloadFolderList returns an empty list until SetDownloadFolders is called.
    explicit ConsolePort(std::ostream& out, std::vector<std::string> downloadFolders = {})
        : out_(out), folders_(std::move(downloadFolders)) {}

    void RefreshCurrentView() override { Say("RefreshCurrentView"); }
    void RefreshHistoryView() override { Say("RefreshHistoryView"); }
    void RefreshHuishouView() override { Say("RefreshHuishouView"); }
    void UpdateCurrentRow(int index, std::string_view progressText) override;
    void DeleteCurrentRow(int index) override;
    void DeleteHistoryRow(int index) override;
    void DeleteHuishouRow(int index) override;
    void ClearView(FileView view) override;
    void RefreshDevView() override { Say("RefreshDevView"); }
    void SetCaption(std::string_view control, std::string_view text) override;
    void SetChecked(std::string_view control, bool checked) override;
    void SetVisible(std::string_view control, bool visible) override;
    void SetEnabled(std::string_view control, bool enabled) override;
    bool SetTimer(std::string_view timer, uint32_t intervalMs, bool enabled) override;
    void EnableTimer(std::string_view timer, bool enabled) override;
    void ShowHint(std::string_view text) override;
    BoxAnswer MessageBox(std::string_view text, std::string_view caption,
                         BoxButtons buttons) override;
    std::vector<std::string> DownloadFolderList() override { return folders_; }
    void SetDownloadFolders(std::vector<std::string> folders) { folders_ = std::move(folders); }

private:
    void Say(std::string_view line);
    std::ostream& out_;
    std::vector<std::string> folders_;
    // A std::mutex can be neither copied nor moved, so neither can a ConsolePort.
    std::mutex mutex_;
};

} // namespace tumoli::app
