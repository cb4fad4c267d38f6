#pragma once
// Bonding before a link. BlueZ asks an application's own agent only about
// what that application starts over D-Bus; a bonding the kernel starts for
// a socket goes to the default agent (the desktop's, or nobody). So before
// the Winsock library links to a device that is not paired, the control-
// panel library of the pair (which holds the program's agent) bonds with it
// through the agent, and the program's PIN answer is asked.

#include "bluetooth/bluez/bd_address.h"

#include <cstdint>

namespace tumoli::bluez {

// The control-panel library's hook: 0 when bonded or no bonding is needed,
// else the errno (EACCES refused or failed, ETIMEDOUT not done in time).
using BondFirstFn = int32_t (*)(const uint8_t device[6], int32_t timeoutMs);
inline constexpr const char* kBondFirstName = "KestBluezBondFirst";

// Our agent answers within 30 s (AgentOptions::ReplyDeadlineMs); paging the phone and the pairing
// itself come on top.
inline constexpr int kBondTimeoutMs = 45000;

// From the Winsock library: bonds through the control-panel library loaded
// from the same folder. 0 when there is none (the link goes ahead as it
// would without us), else its answer.
int BondFirst(const TBFAddress& device, int timeoutMs = kBondTimeoutMs);

} // namespace tumoli::bluez
