#pragma once
// A main window that shows nothing: every call is taken and dropped, and
// the answering ones answer no. For the programs that run the workers
// without a window (the command-line tools and the benchmarks), which
// override only the calls they watch.

#include "port/main_window_port.h"

namespace tumoli::port {

class QuietMainWindowPort : public MainWindowPort {
public:
    void RefreshCurrentView() override {}
    void RefreshHistoryView() override {}
    void RefreshHuishouView() override {}
    void UpdateCurrentRow(int, std::string_view) override {}
    void DeleteCurrentRow(int) override {}
    void DeleteHistoryRow(int) override {}
    void DeleteHuishouRow(int) override {}
    void ClearView(FileView) override {}
    void AppendCurrentRow() override {}
    void ShowFileList(FileView) override {}
    void RefreshDevView() override {}
    void SetCaption(WindowControl, std::string_view) override {}
    void SetChecked(WindowControl, bool) override {}
    void SetVisible(WindowControl, bool) override {}
    void SetEnabled(WindowControl, bool) override {}
    void SetPosition(WindowControl, int) override {}
    bool SetTimer(WindowTimer, uint32_t, bool) override { return true; }
    void EnableTimer(WindowTimer, bool) override {}
    void ShowHint(std::string_view) override {}
    BoxAnswer MessageBox(std::string_view, std::string_view, BoxButtons) override {
        return BoxAnswer::No;
    }
    std::vector<std::string> DownloadFolderList() override { return {}; }
    std::optional<std::string> RequestPin(std::string_view) override { return std::nullopt; }
    void RemoteConfigReady(RemoteConfig) override {}
};

} // namespace tumoli::port
