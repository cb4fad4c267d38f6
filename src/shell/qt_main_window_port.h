#pragma once
// The main-window port of the program: every call from a worker thread is
// handed to the GUI thread in order; calls that answer wait for the answer.

#include "port/main_window_port.h"

#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <vector>

namespace tumoli::shell {

class TKestForm;

class QtMainWindowPort : public port::MainWindowPort {
public:
    explicit QtMainWindowPort(TKestForm& form) : form_(form) {}

    void RefreshCurrentView() override;
    void RefreshHistoryView() override;
    void RefreshHuishouView() override;
    void UpdateCurrentRow(int index, std::string_view progressText) override;
    void DeleteCurrentRow(int index) override;
    void DeleteHistoryRow(int index) override;
    void DeleteHuishouRow(int index) override;
    void ClearView(port::FileView view) override;
    void AppendCurrentRow() override;
    void ShowFileList(port::FileView view) override;
    void RefreshDevView() override;
    // A control or timer the window lacks is logged and thrown as
    // std::logic_error on the GUI thread (see window_lookup.h).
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
    void ErrorBox(std::string_view text, std::string_view caption) override;
    std::vector<std::string> DownloadFolderList() override;
    std::optional<std::string> RequestPin(std::string_view deviceAddress) override;
    bool ConfirmPasskey(std::string_view deviceAddress, std::string_view digits) override;
    void RemoteConfigReady(port::RemoteConfig config) override;

    // Takes each remote configuration on the GUI thread; until it is set the
    // values are dropped.
    std::function<void(const port::RemoteConfig&)> OnRemoteConfig;

    // Answers message boxes instead of showing them (tests; a box is modal).
    using BoxAnswerer = std::function<port::BoxAnswer(
        std::string_view text, std::string_view caption, port::BoxButtons buttons)>;
    void AnswerBoxesWith(BoxAnswerer answerer) { answerer_ = std::move(answerer); }
    // Answers the PIN window instead of showing it (tests).
    using PinAnswerer = std::function<std::optional<std::string>(std::string_view address)>;
    void AnswerPinsWith(PinAnswerer answerer) { pinAnswerer_ = std::move(answerer); }
    // The window is going: each message box still open is answered as
    // declined (No, Cancel, or Ok) and hidden now, not when the exit that
    // runs inside its loop is done.
    void CloseBoxes();

private:
    // Runs on the GUI thread: at once there, queued in order from elsewhere.
    void OnGui(std::function<void()> work);
    // Runs on the GUI thread and waits for it.
    void OnGuiAndWait(const std::function<void()>& work);
    void DeleteRow(port::FileView view, int index);
    port::BoxAnswer ShowBox(std::string_view text, std::string_view caption,
                            port::BoxButtons buttons, bool error);
    TKestForm& form_;
    struct OpenBox {
        QPointer<QMessageBox> Box;
        int Declined;
    };
    std::vector<OpenBox> openBoxes_; // innermost last
    BoxAnswerer answerer_;
    PinAnswerer pinAnswerer_;
};

} // namespace tumoli::shell
