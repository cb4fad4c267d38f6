#pragma once
// The Bluetooth page of the phone panel (ts_bluetooth): the phone list
// lv_BtDev, the scan picture Image34, the status button btn_Devstatus, the
// lock check box cb_lockDev with the locked address lb_lockDev, the progress
// bar RzProgressBar1, and the buttons btn_devScan and btn_devsend. The scan
// and send workers, the lock and the progress come with the Bluetooth
// transfer layer; the controls they drive are here under their names. The
// page asks for the lock to be toggled by a double-click on a phone row or a
// click on cb_lockDev; the window decides with the settings.
//
// GUI thread only; workers reach its controls through the main-window port.

#include "records/list_file.h"

#include <QWidget>
#include <optional>
#include <string>

class QLabel;
class QListView;

namespace tumoli::shell {

class BluetoothPage : public QWidget {
    Q_OBJECT
public:
    explicit BluetoothPage(QWidget* parent);

    // Rebuilds the phone list from `phones` (lines of BtDevList), marking
    // the phone whose address is `lockedAddress` (empty: none). Takes
    // TaskLock while it reads the lines.
    void ShowPhones(const records::TextList& phones, const std::string& lockedAddress);

    // Timer6: the scan picture Image34 shows its next frame, frame n mod 8 + 1
    // at the n-th call.
    void NextScanFrame();
    int ScanFrame() const { return scanFrame_; }

    // The selected phone row's caption (name, CR LF, address).
    std::optional<std::string> SelectedCaption() const;

signals:
    void LockToggleRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListView* phoneList_;
    QWidget* lockBox_;
    QLabel* scanPicture_;
    int scanRuns_ = 0;
    int scanFrame_ = 0;
};

} // namespace tumoli::shell
