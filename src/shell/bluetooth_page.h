#pragma once
// The Bluetooth page of the phone panel (ts_bluetooth): the phone list
// lv_BtDev, the scan picture Image34, the status button btn_Devstatus, the
// lock check box cb_lockDev with the locked address lb_lockDev, the progress
// bar RzProgressBar1, and the buttons btn_devScan and btn_devsend. The scan
// and send workers, the lock and the progress come with the Bluetooth
// transfer layer; the controls they drive are here under their names.
//
// GUI thread only; workers reach its controls through the main-window port.

#include "records/list_file.h"

#include <QWidget>
#include <string>

class QListView;

namespace tumoli::shell {

class BluetoothPage : public QWidget {
public:
    explicit BluetoothPage(QWidget* parent);

    // Rebuilds the phone list from `phones` (lines of BtDevList), marking
    // the phone whose address is `lockedAddress` (empty: none). Takes
    // TaskLock while it reads the lines.
    void ShowPhones(const records::TextList& phones, const std::string& lockedAddress);

private:
    QListView* phoneList_;
};

} // namespace tumoli::shell
