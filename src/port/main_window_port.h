#pragma once
// What the logic and the workers ask of the main window. The Qt window
// implements it in the program (handing every call to the GUI thread in
// order); a recording fake implements it in tests.

#include "port/remote_config.h"
#include "port/window_controls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::port {

enum class FileView { Current, History, Huishou };

// Answers of MessageBox, with the numbers the dialogs of the system return.
enum class BoxAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
// YesNoDefaultNo: No is preselected, for questions whose Yes cannot be undone.
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoDefaultNo };

// Calls that answer (SetTimer, MessageBox, DownloadFolderList, RequestPin) wait for the
// GUI thread when made from a worker: a worker must not make them while it
// holds TaskLock, which the GUI thread may be waiting for.
class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;

    // File list views; each takes ViewLock itself and ends by setting the
    // three header captions.
    virtual void RefreshCurrentView() = 0;
    virtual void RefreshHistoryView() = 0;
    virtual void RefreshHuishouView() = 0;
    virtual void UpdateCurrentRow(int index, std::string_view progressText) = 0;
    virtual void DeleteCurrentRow(int index) = 0;
    virtual void DeleteHistoryRow(int index) = 0;
    virtual void DeleteHuishouRow(int index) = 0;
    virtual void ClearView(FileView view) = 0;
    // A row at the end of the to-send view for the last line of CurrentList.
    virtual void AppendCurrentRow() = 0;
    // Shows the list as a press of its button does, unless it shows already.
    virtual void ShowFileList(FileView view) = 0;
    // The phone list, with the locked phone marked.
    virtual void RefreshDevView() = 0;

    // The window's controls (the lock box, the phone panel's status, the
    // list buttons ...).
    virtual void SetCaption(WindowControl control, std::string_view text) = 0;
    virtual void SetChecked(WindowControl control, bool checked) = 0;
    virtual void SetVisible(WindowControl control, bool visible) = 0;
    virtual void SetEnabled(WindowControl control, bool enabled) = 0;
    // A progress bar's position, 0 to 100.
    virtual void SetPosition(WindowControl control, int position) = 0;

    // The window's timers. False when the timer could not be programmed.
    virtual bool SetTimer(WindowTimer timer, uint32_t intervalMs, bool enabled) = 0;
    virtual void EnableTimer(WindowTimer timer, bool enabled) = 0;

    virtual void ShowHint(std::string_view text) = 0;
    // A Yes/No box has No preselected: Enter alone never says Yes.
    virtual BoxAnswer MessageBox(std::string_view text, std::string_view caption,
                                 BoxButtons buttons) = 0;
    // A failure the user can only take note of: an error box with OK. A port
    // without error boxes shows an ordinary one.
    virtual void ErrorBox(std::string_view text, std::string_view caption) {
        MessageBox(text, caption, BoxButtons::Ok);
    }

    // The folder list of the new-task dialog, in list order.
    virtual std::vector<std::string> DownloadFolderList() = 0;

    // The Bluetooth PIN dialog for a device that asks to pair (its address
    // text); nothing when the user cancels. Waits for the GUI thread.
    virtual std::optional<std::string> RequestPin(std::string_view deviceAddress) = 0;
    // The PIN dialog asking whether the six digits the device shows are
    // those shown here (Secure Simple Pairing); true on OK. Waits for the
    // GUI thread. A port without that dialog confirms nothing.
    virtual bool ConfirmPasskey(std::string_view deviceAddress, std::string_view digits) {
        (void)deviceAddress;
        (void)digits;
        return false;
    }

    // The value one remote configuration run found. Never waits: the GUI
    // thread merges it into the window's ad state and then starts the timers
    // it calls for (Timer4 or Timer7).
    virtual void RemoteConfigReady(RemoteConfig config) = 0;
};

} // namespace tumoli::port
