/*
 * Builds one service record as SDP data elements. Small helpers emit a header byte followed by
 * big-endian content. EncodeServiceRecord appends attribute id and value pairs in ascending id
 * order into a body, and finally wraps that body in one outer sequence.
 */
#include "bluetooth/emulator/sdp_encoder.h"

namespace tumoli::emulator {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, const Bytes& more) {
    for (uint8_t b : more)
        out.push_back(b);
}

// A data element sequence around body, with the shortest length form.
Bytes Sequence(const Bytes& body) {
    Bytes out;
    // Bodies under 256 bytes take a one-byte length; a 300-byte body gets 0x36 0x01 0x2C.
    if (body.size() < 256) {
        out = {0x35, static_cast<uint8_t>(body.size())};
    } else {
        out = {0x36, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    }
    Append(out, body);
    return out;
}

Bytes AttributeId(uint16_t id) {
    return {0x09, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
}

Bytes Uuid16(uint16_t v) {
    return {0x19, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

bool IsBase(const ServiceEntry& s) {
    static const uint8_t base[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                     0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    // Class ids whose first two bytes are zero and whose last twelve match the table are written
    // as their 16-bit Short value; all others are written as the full 16 bytes.
    return s.Uuid[0] == 0 && s.Uuid[1] == 0 && std::equal(base, base + 12, s.Uuid.begin() + 4);
}

} // namespace

std::vector<uint8_t> EncodeServiceRecord(const ServiceEntry& s, uint32_t handle) {
    Bytes body;
    Append(body, AttributeId(0x0000));
    // The record handle is a four-byte element, most significant byte first: 0x00010002 gives 0A
    // 00 01 00 02.
    Append(body, {0x0A, static_cast<uint8_t>(handle >> 24), static_cast<uint8_t>(handle >> 16),
                  static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)});

    Append(body, AttributeId(0x0001));
    if (IsBase(s)) {
        Append(body, Sequence(Uuid16(s.Short)));
    } else {
        Bytes u = {0x1C};
        Append(u, Bytes(s.Uuid.begin(), s.Uuid.end()));
        Append(body, Sequence(u));
    }

    Bytes protocols = Sequence(Uuid16(0x0100));
    Bytes rfcomm = Uuid16(0x0003);
    Append(rfcomm, {0x08, s.Channel});
    Append(protocols, Sequence(rfcomm));
    // Only the short classes 0x1105 and 0x1106 also list OBEX after RFCOMM.
    if (s.Short == 0x1105 || s.Short == 0x1106) Append(protocols, Sequence(Uuid16(0x0008)));
    Append(body, AttributeId(0x0004));
    Append(body, Sequence(protocols));

    // Natural language "en", UTF-8 (MIBenum 106), attribute base 0x0100.
    Append(body, AttributeId(0x0006));
    Append(body, Sequence({0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00}));

    if (!s.Name.empty()) {
        Append(body, AttributeId(0x0100));
        const size_t n = s.Name.size();
        // The name's length field is one byte below 256 and two bytes otherwise, as in Sequence.
        if (n < 256)
            Append(body, {0x25, static_cast<uint8_t>(n)});
        else
            Append(body, {0x26, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        Append(body, Bytes(s.Name.begin(), s.Name.end()));
    }
    return Sequence(body);
}

} // namespace tumoli::emulator
