/*
 * Connects the Bluetooth page's scan and send buttons to the Bluetooth layer and guards each pass.
 * Nothing starts without a layer or while a send runs, and manual scans and sends also wait for
 * the scan worker to be idle. Until Attach gives a layer, Scan, Send and AutoScan do nothing. Scan
 * and Send disable both buttons before waking a worker, and Send also refuses while the data-cable
 * page copies.
 */
#include "shell/phone_transfer.h"

#include "app/phone_lock.h"
#include "bluetooth/workers/bluetooth_layer.h"
#include "records/locks.h"
#include "shell/bluetooth_page.h"
#include "shell/data_cable_page.h"
#include "shell/file_lists_pane.h"
#include "shell/phone_panel.h"
#include "shell/window_names.h"

#include <QPushButton>
#include <mutex>

namespace tumoli::shell {

PhoneTransfer::PhoneTransfer(app::ProgramState& state, PhonePanel& phone, FileListsPane& lists,
                             port::MainWindowPort& port, QObject* parent)
    : QObject(parent), state_(state), phone_(phone), lists_(lists), port_(port) {
    // The buttons are looked up by name inside the Bluetooth page, through NameOf.
    connect(Button(port::WindowControl::ScanButton), &QPushButton::clicked, this,
            [this] { Scan(); });
    connect(Button(port::WindowControl::SendButton), &QPushButton::clicked, this,
            [this] { Send(); });
    // A copy to a folder waits for the send, and a send for the copy.
    phone_.DataCable().BlockedWhile = [this] { return Sending(); };
}

QPushButton* PhoneTransfer::Button(port::WindowControl control) const {
    return phone_.Bluetooth().findChild<QPushButton*>(NameOf(control));
}

void PhoneTransfer::DisableButtons() {
    Button(port::WindowControl::SendButton)->setEnabled(false);
    Button(port::WindowControl::ScanButton)->setEnabled(false);
}

void PhoneTransfer::Attach(bluetooth::BluetoothLayer* layer) {
    layer_ = layer;
    if (layer_) layer_->StartScanWorker();
}

bool PhoneTransfer::Sending() const {
    return layer_ && layer_->Sending();
}

void PhoneTransfer::Scan() {
    // A manual scan also waits for an idle scan worker; AutoScan skips that check and leaves the
    // buttons alone.
    if (!layer_ || Sending() || !layer_->ScanIdle()) return;
    DisableButtons();
    layer_->WakeScan();
}

void PhoneTransfer::AutoScan() {
    // A scan pass ends by enabling 发 送: never while a send runs.
    if (!layer_ || Sending()) return;
    layer_->WakeScan();
}

void PhoneTransfer::SwitchPage() {
    // Without a layer, only the page switch happens.
    if (layer_) layer_->ScanWorker().SetDatalineSwitched();
    phone_.ShowPage(PhonePanel::kDataCablePage);
}

void PhoneTransfer::Send() {
    // One pass at a time over the radio, and never beside a cable copy.
    if (!layer_ || Sending() || !layer_->ScanIdle() || phone_.DataCable().Copying()) return;
    bool sendable = false;
    {
        // The task lock is held only for the sendable check, not across the message box or
        // StartSend.
        std::lock_guard task(records::TaskLock());
        sendable = records::HasSendableFile(state_.Lists->CurrentList);
    }
    const auto caption = phone_.Bluetooth().SelectedCaption();
    const app::SendCheck check =
        app::CheckSend(sendable, phone_.CurrentPage(), layer_->RadioReady(), state_.Settings,
                       caption ? &*caption : nullptr);
    if (check.Quiet) return;
    if (!check.Refusal.empty()) {
        port_.MessageBox(check.Refusal, "提示信息", port::BoxButtons::Ok);
        return;
    }
    DisableButtons();
    lists_.ShowHintBar(kTextWelcomeHint);
    port_.EnableTimer(port::WindowTimer::HideHintBar, false);
    // If the send cannot start, both buttons are enabled again; otherwise they stay disabled here.
    if (!layer_->StartSend(check.Target)) {
        Button(port::WindowControl::SendButton)->setEnabled(true);
        Button(port::WindowControl::ScanButton)->setEnabled(true);
    }
}

} // namespace tumoli::shell
