#pragma once
// What the phone panel's buttons and the window's scan timers do with the
// Bluetooth layer: 扫 描 wakes the idle scan worker, 发 送 checks and starts
// a send, Timer1 wakes the scan worker unless a send runs, Timer6 turns the
// scan picture, Timer8 switches to the data-cable page once. A cable copy
// and a Bluetooth send exclude each other.
//
// GUI thread only; owned by the main window. The buttons are disabled here,
// in the click, before any worker starts, so a second click cannot start a
// second pass.

#include "app/program_state.h"
#include "port/main_window_port.h"

#include <QObject>

class QPushButton;

namespace tumoli::bluetooth {
class BluetoothLayer;
}

namespace tumoli::shell {

class FileListsPane;
class PhonePanel;

inline constexpr const char* kTextWelcomeHint = "欢迎使用Tumoli，享受手机之趣";

class PhoneTransfer : public QObject {
public:
    PhoneTransfer(app::ProgramState& state, PhonePanel& phone, FileListsPane& lists,
                  port::MainWindowPort& port, QObject* parent);

    // The layer made at start-up; its scan worker starts now. Null: no
    // Bluetooth at all (the buttons stay disabled).
    void Attach(bluetooth::BluetoothLayer* layer);
    bluetooth::BluetoothLayer* Layer() const { return layer_; }

    void Scan();       // btn_devScan
    void Send();       // btn_devsend
    void AutoScan();   // Timer1
    void SwitchPage(); // Timer8
    bool Sending() const;

private:
    QPushButton* Button(port::WindowControl control) const;
    void DisableButtons();

    app::ProgramState& state_;
    PhonePanel& phone_;
    FileListsPane& lists_;
    port::MainWindowPort& port_;
    bluetooth::BluetoothLayer* layer_ = nullptr;
};

} // namespace tumoli::shell
