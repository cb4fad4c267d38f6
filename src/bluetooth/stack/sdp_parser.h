#pragma once
// SDP attribute lists (the data element encoding of the Service Discovery
// Protocol) turned into flat service records: sequence headers of 1- and
// 2-byte length are stepped over, so an attribute's value becomes the list of
// its leaf elements (the RFCOMM channel is element 2 of attribute 0x0004).
//
// The bytes come from a remote device: every length and offset is checked
// before it is read or used. At the first violation parsing stops; the
// records completed before it are kept and the one whose attribute was cut
// is dropped.

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/stack/record_bytes.h"
#include "bluetooth/stack/sdp_element.h"

#include <cstdint>
#include <vector>

namespace tumoli::bluetooth {

struct TBFSDPElement {
    TBFByteArray Data;       // a copy of the element's data bytes
    uint8_t ElementType = 0; // the descriptor's upper five bits
    uint32_t Size = 0;       // data length in bytes

    // Most significant byte first; bytes beyond Size read as 0.
    uint8_t AsByte() const { return At(0); }
    uint16_t AsWord() const { return static_cast<uint16_t>(At(0) << 8 | At(1)); }
    uint32_t AsDWord() const {
        return uint32_t{At(0)} << 24 | uint32_t{At(1)} << 16 | uint32_t{At(2)} << 8 | At(3);
    }

private:
    uint8_t At(size_t i) const { return i < Data.size() && i < Size ? Data[i] : 0; }
};

enum TBFSDPElementType : uint8_t {
    etNil = 0,
    etUnsigned = 1,
    etSigned = 2,
    etUUID = 3,
    etText = 4,
    etBoolean = 5,
    etSequence = 6,
    etAlternative = 7,
    etURL = 8
};

struct TBFSDPAttribute {
    uint16_t ID = 0;
    std::vector<TBFSDPElement> Elements;
};

struct TBFSDPServiceRecord {
    std::vector<TBFSDPAttribute> Attributes;
    uint32_t Handle = 0;

    // The first attribute with this ID, or none.
    const TBFSDPAttribute* AttributeByID(uint16_t id) const;
};

class TBFSDPParser {
public:
    explicit TBFSDPParser(ByteSpan data);
    std::vector<TBFSDPServiceRecord> Records;
    // Why parsing stopped early (one of the attribute-list faults), or None.
    SdpFault Stop = SdpFault::None;
};

} // namespace tumoli::bluetooth
