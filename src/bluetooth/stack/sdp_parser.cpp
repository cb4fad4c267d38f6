#include "bluetooth/stack/sdp_parser.h"

namespace tumoli::bluetooth {
namespace {

constexpr uint8_t kAttributeIdDescriptor = 0x09;
constexpr uint8_t kSequence8 = 0x35;
constexpr uint8_t kSequence16 = 0x36;

// Reads a big-endian number of n bytes at p; the caller has checked the bytes.
uint64_t BigEndian(ByteSpan d, uint64_t p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | d[static_cast<size_t>(p) + static_cast<size_t>(i)];
    return v;
}

class Walker {
public:
    explicit Walker(ByteSpan d) : d_(d), end_(d.size()) {}

    SdpFault Run(std::vector<TBFSDPServiceRecord>& records) {
        bool haveRecord = false;
        while (p_ < end_) {
            const uint8_t b = d_[static_cast<size_t>(p_)];
            if (b == kAttributeIdDescriptor) {
                if (!FitsIn(end_, p_ + 1, 2)) return SdpFault::TruncatedId;
                const auto id = static_cast<uint16_t>(BigEndian(d_, p_ + 1, 2));
                p_ += 3;
                if (id == 0) {
                    // The handle's own descriptor is not looked at; its 4 bytes follow it.
                    if (!FitsIn(end_, p_, 5)) return SdpFault::TruncatedHandle;
                    records.emplace_back();
                    records.back().Handle = static_cast<uint32_t>(BigEndian(d_, p_ + 1, 4));
                    haveRecord = true;
                    p_ += 5;
                    continue;
                }
                uint64_t remaining = 0;
                if (const SdpFault s = ValueLength(remaining); s != SdpFault::None) return s;
                if (!haveRecord) { // no record to belong to
                    p_ += remaining;
                    continue;
                }
                auto& attr = records.back().Attributes.emplace_back();
                attr.ID = id;
                if (const SdpFault s = Elements(remaining, attr); s != SdpFault::None) return s;
            } else if (b == kSequence8) {
                p_ += 2;
            } else {
                p_ += 3; // taken as a sequence header with a 2-byte length
            }
        }
        return SdpFault::None;
    }

private:
    // The bytes an attribute value occupies, descriptor included, checked
    // against what is left.
    SdpFault ValueLength(uint64_t& remaining) {
        const SdpElementHeader h = ReadElementHeader(d_, static_cast<size_t>(p_), end_);
        if (h.Fault != SdpFault::None) return h.Fault;
        remaining = h.HeaderBytes + h.Length;
        if (!FitsIn(end_, p_, remaining)) return SdpFault::ValueBeyondData;
        return SdpFault::None;
    }

    // Flattens the value into elements; every step stays inside `remaining`,
    // which itself lies inside the data.
    SdpFault Elements(uint64_t remaining, TBFSDPAttribute& attr) {
        while (remaining != 0) {
            const auto at = static_cast<size_t>(p_);
            const SdpElementHeader h =
                ReadElementHeader(d_, at, static_cast<size_t>(p_ + remaining));
            if (h.Fault != SdpFault::None) return h.Fault;
            const uint8_t c = d_[at];
            p_ += h.HeaderBytes;
            remaining -= h.HeaderBytes;
            const uint64_t size = h.Length;
            if (c == kSequence8 || c == kSequence16) {
                if (size > remaining) return SdpFault::SequenceBeyondValue;
                continue;
            }
            if (size > remaining) return SdpFault::ElementBeyondValue;
            auto& e = attr.Elements.emplace_back();
            e.ElementType = static_cast<uint8_t>(c >> 3);
            e.Size = static_cast<uint32_t>(size);
            if (size > 0) {
                const auto* from = d_.data() + p_;
                e.Data.assign(from, from + size);
            }
            p_ += size;
            remaining -= size;
        }
        return SdpFault::None;
    }

    ByteSpan d_;
    uint64_t p_ = 0;
    const uint64_t end_;
};

} // namespace

const TBFSDPAttribute* TBFSDPServiceRecord::AttributeByID(uint16_t id) const {
    for (const auto& a : Attributes)
        if (a.ID == id) return &a;
    return nullptr;
}

TBFSDPParser::TBFSDPParser(ByteSpan data) {
    Stop = Walker(data).Run(Records);
    if (Stop == SdpFault::None) return;
    // The record being read when the data went wrong is incomplete. Data
    // cut inside an attribute ID or a handle ends between attributes: the
    // last record lost nothing it had begun.
    const bool betweenAttributes =
        Stop == SdpFault::TruncatedId || Stop == SdpFault::TruncatedHandle;
    if (!Records.empty() && !betweenAttributes) Records.pop_back();
}

} // namespace tumoli::bluetooth
