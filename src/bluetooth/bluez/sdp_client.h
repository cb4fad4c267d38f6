#pragma once
// Our own small SDP client: every service record of a device's public
// browse group, each with all its attributes, read over an L2CAP link to
// PSM 1, as raw attribute lists (the blobs the Microsoft stack's service
// lookup hands over). The search and its limits are sdp_search.h's; here
// is the link: one PDU per packet on a sequenced-packet socket.
//
// Blocking; runs on the caller's thread.

#include "bluetooth/bluez/sdp_search.h"
#include "bluetooth/bluez/socket_factory.h"

namespace tumoli::bluez {

inline constexpr uint16_t kSdpPsm = 1;

// The exchange over a connected sequenced-packet socket (one PDU per packet).
SdpSearchResult SearchAllRecords(int fd, const SdpLimits& limits);

// Connects through the factory (from the adapter `source`; all zero: the
// kernel's choice), searches, closes.
SdpSearchResult SearchDevice(SocketFactory& factory, const TBFAddress& device,
                             const SdpLimits& limits, const TBFAddress& source = {});

} // namespace tumoli::bluez
