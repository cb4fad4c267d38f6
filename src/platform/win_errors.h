#pragma once
// The Windows system error numbers the program and its stacks report and
// act on, defined once: the Win32 ERROR_ numbers here, the Winsock WSA
// numbers in socket_errors.h. A subsystem that names its own (the client's
// kErrorTimeout, a stack's kErrorNotFound) refers to these.

namespace tumoli::platform {

inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_SHARING_VIOLATION = 32;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr int ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr int ERROR_NOT_FOUND = 1168;
inline constexpr int ERROR_CANCELLED = 1223;
inline constexpr int ERROR_NOT_AUTHENTICATED = 1244;
inline constexpr int ERROR_TIMEOUT = 1460;

} // namespace tumoli::platform
