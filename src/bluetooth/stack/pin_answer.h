#pragma once
// Which PIN the program gives when a device asks to pair. Only the device
// the current send or pair is aimed at gets the configured PIN without a
// question; any other device that asks is put to the user in the main
// window's PIN dialog, where Cancel refuses. A passkey the device shows
// (Secure Simple Pairing) is always put to the user: the configured PIN
// cannot match it. A number both sides show, to be confirmed, is put to the
// user only for the device aimed at; any other device's is refused.
//
// Thread-safe: the target is set by the sending worker, Answer runs on the
// authenticator's thread.

#include "port/main_window_port.h"

#include <mutex>
#include <string>
#include <string_view>

namespace tumoli::bluetooth {

// The DevPINCode setting; an empty one stands for the PIN the program has
// always used, "5273".
std::string EffectivePin(std::string_view devPinCode);

enum class PinKind { Pin, Passkey };

class PinAnswer {
public:
    PinAnswer(port::MainWindowPort& port, std::string devPinCode)
        : port_(port), pin_(EffectivePin(devPinCode)) {}

    void SetTarget(std::string_view address);
    void ClearTarget();
    // The PIN for a request from this device address; empty refuses.
    std::string Answer(std::string_view address, PinKind kind = PinKind::Pin);
    // Whether the user confirms the six digits this device shows.
    bool Confirm(std::string_view address, std::string_view digits);

private:
    port::MainWindowPort& port_;
    const std::string pin_;
    std::mutex mutex_;
    std::string target_;
};

// Aims the answer at one device for the life of a send or pair.
class PinTarget {
public:
    PinTarget(PinAnswer& answer, std::string_view address) : answer_(answer) {
        answer_.SetTarget(address);
    }
    ~PinTarget() { answer_.ClearTarget(); }
    PinTarget(const PinTarget&) = delete;
    PinTarget& operator=(const PinTarget&) = delete;

private:
    PinAnswer& answer_;
};

} // namespace tumoli::bluetooth
