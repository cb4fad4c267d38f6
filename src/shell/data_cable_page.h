#pragma once
// The data-cable page of the phone panel (ts_dataline): the folder tree
// RzShellTree1, the drive box RzDriveComboBox1 and the buttons
// btn_usbNewFolder and btn_usbSend. The removable-drive probe, the drive
// box's contents and the copy to the phone come with the cable transfer.
//
// GUI thread only.

#include <QWidget>

namespace tumoli::shell {

class DataCablePage : public QWidget {
public:
    explicit DataCablePage(QWidget* parent);

    // Looks for removable drives (Timer5, at start-up and after a device
    // arrived). Nothing to look with yet.
    void ProbeDrives() {}
};

} // namespace tumoli::shell
