#pragma once
// The phone lock of the Bluetooth page and the checks before a send: which
// phone a send goes to, and the three refusals. The page calls these on the
// GUI thread and shows what they decide.

#include "app/settings.h"
#include "port/main_window_port.h"

#include <optional>
#include <string>

namespace tumoli::app {

inline constexpr const char* kTextNoSendableFile = "当前文件列表无有效文件发送";
inline constexpr const char* kTextNoRadio = "蓝牙设备未连接";
inline constexpr const char* kTextChoosePhone = "请选择需要发送的手机";

// A phone row's caption is the name, CR LF and the 19-character address.
// Its key: the caption's text before its first run of four blanks (empty
// when there is none) followed by the caption's last 19 characters.
std::string PhoneKey(const std::string& caption);

// True for "(XX:XX:XX:XX:XX:XX)" with upper- or lower-case hex digits.
bool IsAddressText(const std::string& text);

// The address a send goes to: the locked key's last 19 characters when a
// phone is locked and that is an address, else the selected row's; nothing
// when neither gives one.
std::optional<std::string> SendTarget(const Settings& settings, const std::string* selectedCaption);

// The refusal before a send starts, in the order they are checked; empty
// when the send may start (and, for a page other than the Bluetooth page, a
// quiet refusal: `quiet` set).
struct SendCheck {
    std::string Refusal; // a message for an information box
    bool Quiet = false;  // refused without a message
    std::string Target;  // the address, when the send may start
};
SendCheck CheckSend(bool hasSendableFile, int transferPage, bool radioReady,
                    const Settings& settings, const std::string* selectedCaption);

// Toggles the lock (a click on cb_lockDev or a double-click on a phone row):
// a locked phone is unlocked; otherwise the selected row is locked; with
// neither the box is only unchecked. The controls follow through the port;
// the phone list is rebuilt with the new key.
void TogglePhoneLock(Settings& settings, const std::string* selectedCaption,
                     port::MainWindowPort& port);

} // namespace tumoli::app
