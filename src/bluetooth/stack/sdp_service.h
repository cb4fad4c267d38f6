#pragma once
// A service of a remote device read from its raw SDP record, as the
// Microsoft stack hands it over.

#include "bluetooth/stack/radios.h"
#include "bluetooth/stack/sdp_parser.h"

#include <optional>

namespace tumoli::bluetooth {

// Short value of a class element: a 16-bit UUID, the low word of a 32-bit
// one, bytes 2 and 3 of a 128-bit one; 0 for any other size.
uint16_t ShortValueOf(const TBFSDPElement& e);

// Nothing when the record has no usable class (no class attribute, no
// element in it, or a class element that is not 2, 4 or 16 bytes).
std::optional<TBFBluetoothService> ServiceFromSdpRecord(const TBFSDPServiceRecord& record);

// Parses one raw record and takes its first service record.
std::optional<TBFBluetoothService> ServiceFromSdpBytes(ByteSpan bytes);

} // namespace tumoli::bluetooth
