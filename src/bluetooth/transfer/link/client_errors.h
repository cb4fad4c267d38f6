#pragma once
// The operating-system errors the client raises, by the numbers the system
// reports (10053 for a lost or timed-out link, 1460 for a read time-out
// inside the reader, 10060 for a connect or write time-out), and the mapping
// from the C library's errno values for devices and sockets.

#include "bluetooth/stack/bf_types.h"
#include "platform/socket_errors.h"
#include "platform/win_errors.h"

#include <string>

namespace tumoli::bluetooth {

inline constexpr int kErrorFileNotFound = platform::ERROR_FILE_NOT_FOUND;
inline constexpr int kErrorAccessDenied = platform::ERROR_ACCESS_DENIED;
inline constexpr int kErrorSharingViolation = platform::ERROR_SHARING_VIOLATION;
inline constexpr int kErrorInvalidParameter = platform::ERROR_INVALID_PARAMETER;
inline constexpr int kErrorDeviceNotConnected = platform::ERROR_DEVICE_NOT_CONNECTED;
inline constexpr int kErrorTimeout = platform::ERROR_TIMEOUT;
inline constexpr int kErrorConnectionAborted = platform::WSAECONNABORTED;
inline constexpr int kErrorConnectionReset = platform::WSAECONNRESET;
inline constexpr int kErrorTimedOut = platform::WSAETIMEDOUT;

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
