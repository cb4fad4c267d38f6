/*
 * Implements the default PIN and PinAnswer's choices. The target is read and written only under
 * mutex_, and each lock ends before the port is asked, so a dialog never blocks SetTarget or
 * ClearTarget.
 */
#include "bluetooth/stack/pin_answer.h"

#include "platform/text_case.h"

namespace tumoli::bluetooth {

std::string EffectivePin(std::string_view devPinCode) {
    return devPinCode.empty() ? "5273" : std::string(devPinCode);
}

void PinAnswer::SetTarget(std::string_view address) {
    std::lock_guard lock(mutex_);
    target_ = address;
}

void PinAnswer::ClearTarget() {
    std::lock_guard lock(mutex_);
    target_.clear();
}

std::string PinAnswer::Answer(std::string_view address, PinKind kind) {
    // A passkey skips the target check and always goes to the user.
    if (kind == PinKind::Pin) {
        std::lock_guard lock(mutex_);
        // Address texts may differ in letter case only.
        if (!target_.empty() && platform::SameText(target_, address)) return pin_;
    }
    // No answer from the user becomes an empty string, which refuses.
    return port_.RequestPin(address).value_or("");
}

} // namespace tumoli::bluetooth

namespace tumoli::bluetooth {

bool PinAnswer::Confirm(std::string_view address, std::string_view digits) {
    {
        std::lock_guard lock(mutex_);
        // A device other than the one aimed at is refused without asking the user.
        if (target_.empty() || !platform::SameText(target_, address)) return false;
    }
    return port_.ConfirmPasskey(address, digits);
}

} // namespace tumoli::bluetooth
