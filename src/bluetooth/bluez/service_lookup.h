#pragma once
// The Microsoft stack's Winsock lookups over BlueZ: the devices in reach (a
// fresh inquiry) or known, and the raw service records of one device, read
// with our own SDP client (the last records read stand for a cached lookup)
// and laid out in the caller's buffer as the stack's query set results.
//
// Blocking on the caller's thread; thread-safe.

#include "bluetooth/bluez/bd_address.h"
#include "bluetooth/bluez/sdp_client.h"
#include "bluetooth/winsock/winsock_calls.h"
#include "platform/socket_errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tumoli::bluez {

inline constexpr int32_t kWsaServiceNotFound = platform::WSASERVICE_NOT_FOUND;

using winsock::LookupResult;

// 0 or a Windows error number.
int32_t LookupDevices(bool fresh, std::vector<LookupResult>& out);
// The records as a service lookup hands them out, in their order. A record
// whose result would not fit the largest buffer a caller grows to is left
// out: handing it out would end the caller's list and lose the records
// after it.
std::vector<LookupResult> ServiceResults(std::vector<std::vector<uint8_t>> records);
int32_t LookupServices(const TBFAddress& device, bool fresh, std::vector<LookupResult>& out,
                       const SdpLimits& limits = {});

} // namespace tumoli::bluez
