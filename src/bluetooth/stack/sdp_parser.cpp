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

// Bytes of a data element's length field for size index 5, 6, 7; 0 otherwise.
int LengthBytes(uint8_t sizeIndex) {
    return sizeIndex == 5 ? 1 : sizeIndex == 6 ? 2 : sizeIndex == 7 ? 4 : 0;
}

class Walker {
public:
    explicit Walker(ByteSpan d) : d_(d), end_(d.size()) {}

    SdpStop Run(std::vector<TBFSDPServiceRecord>& records) {
        bool haveRecord = false;
        while (p_ < end_) {
            const uint8_t b = d_[static_cast<size_t>(p_)];
            if (b == kAttributeIdDescriptor) {
                if (!FitsIn(end_, p_ + 1, 2)) return SdpStop::TruncatedId;
                const auto id = static_cast<uint16_t>(BigEndian(d_, p_ + 1, 2));
                p_ += 3;
                if (id == 0) {
                    // The handle's own descriptor is not looked at; its 4 bytes follow it.
                    if (!FitsIn(end_, p_, 5)) return SdpStop::TruncatedHandle;
                    records.emplace_back();
                    records.back().Handle = static_cast<uint32_t>(BigEndian(d_, p_ + 1, 4));
                    haveRecord = true;
                    p_ += 5;
                    continue;
                }
                uint64_t remaining = 0;
                if (const SdpStop s = ValueLength(remaining); s != SdpStop::None) return s;
                if (!haveRecord) { // no record to belong to
                    p_ += remaining;
                    continue;
                }
                auto& attr = records.back().Attributes.emplace_back();
                attr.ID = id;
                if (const SdpStop s = Elements(remaining, attr); s != SdpStop::None) return s;
            } else if (b == kSequence8) {
                p_ += 2;
            } else {
                p_ += 3; // taken as a sequence header with a 2-byte length
            }
        }
        return SdpStop::None;
    }

private:
    // The bytes an attribute value occupies, descriptor included, checked
    // against what is left.
    SdpStop ValueLength(uint64_t& remaining) {
        if (p_ >= end_) return SdpStop::TruncatedDescriptor;
        const uint8_t sizeIndex = d_[static_cast<size_t>(p_)] & 7;
        if (sizeIndex <= 4) {
            remaining = (uint64_t{1} << sizeIndex) + 1;
        } else {
            const int n = LengthBytes(sizeIndex);
            if (!FitsIn(end_, p_ + 1, static_cast<uint64_t>(n))) return SdpStop::TruncatedLength;
            remaining = BigEndian(d_, p_ + 1, n) + static_cast<uint64_t>(n) + 1;
        }
        if (!FitsIn(end_, p_, remaining)) return SdpStop::ValueBeyondData;
        return SdpStop::None;
    }

    // Flattens the value into elements; every step stays inside `remaining`,
    // which itself lies inside the data.
    SdpStop Elements(uint64_t remaining, TBFSDPAttribute& attr) {
        while (remaining != 0) {
            const uint8_t c = d_[static_cast<size_t>(p_)];
            ++p_;
            --remaining;
            if (c == kSequence8 || c == kSequence16) {
                const uint64_t n = c == kSequence8 ? 1 : 2;
                if (remaining < n) return SdpStop::TruncatedLength;
                const uint64_t length = BigEndian(d_, p_, static_cast<int>(n));
                p_ += n;
                remaining -= n;
                if (length > remaining) return SdpStop::SequenceBeyondValue;
                continue;
            }
            const uint8_t sizeIndex = c & 7;
            uint64_t size;
            if (sizeIndex <= 4) {
                size = uint64_t{1} << sizeIndex;
            } else {
                const uint64_t n = static_cast<uint64_t>(LengthBytes(sizeIndex));
                if (remaining < n) return SdpStop::TruncatedLength;
                size = BigEndian(d_, p_, static_cast<int>(n));
                p_ += n;
                remaining -= n;
            }
            if (size > remaining) return SdpStop::ElementBeyondValue;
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
        return SdpStop::None;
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
    if (Stop == SdpStop::None) return;
    // The record being read when the data went wrong is incomplete. Data
    // cut inside an attribute ID or a handle ends between attributes: the
    // last record lost nothing it had begun.
    const bool betweenAttributes = Stop == SdpStop::TruncatedId || Stop == SdpStop::TruncatedHandle;
    if (!Records.empty() && !betweenAttributes) Records.pop_back();
}

} // namespace tumoli::bluetooth
