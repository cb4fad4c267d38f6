#pragma once
// A main-window port that records every call as one line of text, answers
// message boxes from a queue and can be told to fail timers.

#include "port/main_window_port.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tumoli::test {

class RecordingPort : public port::MainWindowPort {
public:
    void RefreshCurrentView() override { Record("RefreshCurrentView"); }
    void RefreshHistoryView() override { Record("RefreshHistoryView"); }
    void RefreshHuishouView() override { Record("RefreshHuishouView"); }
    void UpdateCurrentRow(int index, std::string_view progressText) override;
    void DeleteCurrentRow(int index) override;
    void DeleteHistoryRow(int index) override;
    void DeleteHuishouRow(int index) override;
    void ClearView(port::FileView view) override;
    void AppendCurrentRow() override { Record("AppendCurrentRow"); }
    void ShowFileList(port::FileView view) override;
    void RefreshDevView() override { Record("RefreshDevView"); }
    // Controls and timers are written by the window's names for them
    // ("SetEnabled(btn_devScan,0)"), so a line says which one was meant.
    void SetCaption(port::WindowControl control, std::string_view text) override;
    void SetChecked(port::WindowControl control, bool checked) override;
    void SetVisible(port::WindowControl control, bool visible) override;
    void SetEnabled(port::WindowControl control, bool enabled) override;
    void SetPosition(port::WindowControl control, int position) override;
    bool SetTimer(port::WindowTimer timer, uint32_t intervalMs, bool enabled) override;
    void EnableTimer(port::WindowTimer timer, bool enabled) override;
    void ShowHint(std::string_view text) override;
    port::BoxAnswer MessageBox(std::string_view text, std::string_view caption,
                               port::BoxButtons buttons) override;
    std::vector<std::string> DownloadFolderList() override { return folders; }
    std::optional<std::string> RequestPin(std::string_view deviceAddress) override;
    bool ConfirmPasskey(std::string_view deviceAddress, std::string_view digits) override;
    void RemoteConfigReady(port::RemoteConfig config) override;

    std::vector<std::string> Calls() const;
    // The values handed over by RemoteConfigReady, in order.
    std::vector<port::RemoteConfig> RemoteConfigs() const;

    // Set by the test.
    bool failTimers = false;
    std::vector<std::string> folders;
    std::deque<port::BoxAnswer> answers;
    // Answers of the PIN dialog in order; nothing (Cancel) when empty.
    std::deque<std::optional<std::string>> pins;
    // The user's answers to confirmations, in order; none left: Cancel.
    std::deque<bool> confirmations;

private:
    void Record(std::string line);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<port::RemoteConfig> remoteConfigs_;
};

} // namespace tumoli::test
