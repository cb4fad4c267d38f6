/*
 * Turns system error numbers into the layer's exceptions. OSErrorText builds the message from a
 * fixed text for four numbers or the platform's text for any other. OSErrorFromErrno maps device
 * errno values itself and hands the rest to the socket mapping. RaiseErrno chains the mapping and
 * the message into a thrown TBFOSError.
 */
#include "bluetooth/transfer/link/client_errors.h"

#include "platform/socket_errors.h"

#include <cerrno>

namespace tumoli::bluetooth {

TBFOSError::TBFOSError(int code) : BFError(OSErrorText(code)), code_(code) {}

std::string OSErrorText(int code) {
    std::string text;
    switch (code) {
    case kErrorSharingViolation:
        text = "The process cannot access the file because it is being used by another process.";
        break;
    case kErrorInvalidParameter:
        text = "The parameter is incorrect.";
        break;
    case kErrorDeviceNotConnected:
        text = "The device is not connected.";
        break;
    case kErrorTimeout:
        text = "This operation returned because the timeout period expired.";
        break;
    default:
        text = platform::SystemErrorText(code);
        break;
    }
    // The number comes first, then CR LF, then the text, whichever branch chose it.
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + text;
}

int OSErrorFromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return kErrorFileNotFound;
    case EACCES:
    case EPERM:
        return kErrorAccessDenied;
    case EBUSY:
        return kErrorSharingViolation;
    case EIO:
        return kErrorDeviceNotConnected;
    case ENOTTY:
        return kErrorInvalidParameter;
    default:
        // Every errno value not listed above goes to the socket mapping, which decides its number.
        return platform::SocketErrorFromErrno(err);
    }
}

void RaiseErrno(int err) {
    throw TBFOSError(OSErrorFromErrno(err));
}

} // namespace tumoli::bluetooth
