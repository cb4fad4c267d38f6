/*
 * Picks the phone a send goes to and keeps the lock. PhoneKey builds the stored key from a row's
 * caption. SendTarget prefers a locked key ending in an address over the selected row. CheckSend
 * runs the refusals in order. TogglePhoneLock updates Settings before asking the port to rebuild
 * the phone list.
 */
#include "app/phone_lock.h"

namespace tumoli::app {

namespace {
// The length of "(XX:XX:XX:XX:XX:XX)": twelve hex digits, five colons and two brackets.
constexpr size_t kAddressLength = 19;

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A text shorter than an address is returned whole.
std::string LastAddress(const std::string& text) {
    return text.size() >= kAddressLength ? text.substr(text.size() - kAddressLength) : text;
}
} // namespace

std::string PhoneKey(const std::string& caption) {
    // For "Kit    \r\n(00:1A:2B:3C:4D:5E)" the key is "Kit(00:1A:2B:3C:4D:5E)". With no four-blank
    // run, only the address remains.
    const auto blanks = caption.find("    ");
    return (blanks == std::string::npos ? std::string() : caption.substr(0, blanks)) +
           LastAddress(caption);
}

bool IsAddressText(const std::string& text) {
    if (text.size() != kAddressLength || text.front() != '(' || text.back() != ')') return false;
    for (size_t i = 1; i < kAddressLength - 1; ++i) {
        // Colons sit at indexes 3, 6, 9, 12 and 15, with hex digits at the other inner positions.
        const bool colon = i % 3 == 0;
        if (colon ? text[i] != ':' : !IsHex(text[i])) return false;
    }
    return true;
}

std::optional<std::string> SendTarget(const Settings& settings,
                                      const std::string* selectedCaption) {
    if (settings.Devlock && !settings.DevlockAddress.empty()) {
        // A stored key that ends in no address counts as no lock.
        const std::string locked = LastAddress(settings.DevlockAddress);
        if (IsAddressText(locked)) return locked;
    }
    // The row's last 19 characters are taken without the address check the lock gets.
    if (selectedCaption) return LastAddress(*selectedCaption);
    return std::nullopt;
}

SendCheck CheckSend(bool hasSendableFile, int transferPage, bool radioReady,
                    const Settings& settings, const std::string* selectedCaption) {
    SendCheck c;
    if (!hasSendableFile) {
        c.Refusal = kTextNoSendableFile;
    } else if (transferPage != 0) {
        c.Quiet = true;
    } else if (!radioReady) {
        c.Refusal = kTextNoRadio;
    } else if (const auto target = SendTarget(settings, selectedCaption)) {
        c.Target = *target;
    } else {
        c.Refusal = kTextChoosePhone;
    }
    return c;
}

void TogglePhoneLock(Settings& settings, const std::string* selectedCaption,
                     port::MainWindowPort& port) {
    if (settings.Devlock) {
        settings.Devlock = false;
        settings.DevlockAddress.clear();
        port.RefreshDevView();
        port.SetCaption(port::WindowControl::LockPhoneBox, "锁定手机");
        port.SetChecked(port::WindowControl::LockPhoneBox, false);
        port.SetVisible(port::WindowControl::LockedPhoneKey, false);
        return;
    }
    // With no lock and no selected row, the settings stay unchanged.
    if (!selectedCaption) {
        port.SetChecked(port::WindowControl::LockPhoneBox, false);
        return;
    }
    settings.Devlock = true;
    settings.DevlockAddress = PhoneKey(*selectedCaption);
    port.RefreshDevView();
    port.SetCaption(port::WindowControl::LockPhoneBox, "解锁手机");
    port.SetChecked(port::WindowControl::LockPhoneBox, true);
    port.SetCaption(port::WindowControl::LockedPhoneKey, settings.DevlockAddress);
    port.SetVisible(port::WindowControl::LockedPhoneKey, true);
}

} // namespace tumoli::app
