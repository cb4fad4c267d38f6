#pragma once
// The operating-system errors the client raises, by the numbers the system
// reports (10053 for a lost or timed-out link, 1460 for a read time-out
// inside the reader, 10060 for a connect or write time-out), and the mapping
// from the C library's errno values for devices and sockets.

#include "bluetooth/stack/bf_types.h"

#include <string>

namespace tumoli::bluetooth {

inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorSharingViolation = 32;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorDeviceNotConnected = 1167;
inline constexpr int kErrorTimeout = 1460;
inline constexpr int kErrorConnectionAborted = 10053; // WSAECONNABORTED
inline constexpr int kErrorConnectionReset = 10054;   // WSAECONNRESET
inline constexpr int kErrorTimedOut = 10060;          // WSAETIMEDOUT

// An operating-system error: the layer's exception with the code kept.
class TBFOSError : public BFError {
public:
    explicit TBFOSError(int code);
    int Code() const { return code_; }

private:
    int code_;
};

// "System Error.  Code: N." + line break + the system's text for N.
std::string OSErrorText(int code);

// The system's number for an errno value from a device or socket call.
int OSErrorFromErrno(int err);

// Raises TBFOSError for the errno value.
[[noreturn]] void RaiseErrno(int err);

} // namespace tumoli::bluetooth
