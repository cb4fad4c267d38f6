/*
 * Builds the request packets the OBEX client sends. These are the fixed CONNECT, DISCONNECT, ABORT
 * and final PUT packets, the first PUT with the object's Length and Name headers, and the six-byte
 * start of each body PUT, written in place ahead of its data. Names travel as big-endian UTF-16
 * with a terminating zero unit, and FitName shortens one so that the first PUT fits the phone's
 * packet size.
 */
#include "bluetooth/transfer/obex/obex_packets.h"

#include "bluetooth/transfer/obex/obex_response.h"

namespace tumoli::bluetooth {
namespace {

// Opcode and length, Length header (5), Name header start (3).
constexpr size_t kFirstPutFixed = kObexPacketStart + 5 + 3;

// Only the low 16 bits of value are written, high byte first.
void Put16(TBFByteArray& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

TBFByteArray BuildConnect(uint16_t packetSize) {
    // Seven bytes: opcode, length 7, version, flags, then the largest packet this side accepts,
    // big-endian, so 512 gives 0x02 0x00.
    return {kObexOpConnect,
            0x00,
            0x07,
            0x10, // OBEX 1.0
            0x00, // flags
            static_cast<uint8_t>(packetSize >> 8),
            static_cast<uint8_t>(packetSize)};
}

TBFByteArray BuildDisconnect() {
    return {kObexOpDisconnect, 0x00, 0x03};
}

TBFByteArray BuildAbort() {
    return {kObexOpAbort, 0x00, 0x03};
}

TBFByteArray BuildFinalPut() {
    // An End of Body header of length 3 carrying no data marks the last PUT.
    return {kObexOpPutFinal, 0x00, 0x06, kObexHeaderEndOfBody, 0x00, 0x03};
}

std::u16string TerminatedName(std::u16string_view name) {
    std::u16string units(name);
    // A name already ending in a zero unit is kept as it is, so terminating it twice adds nothing.
    if (units.empty() || units.back() != 0) units.push_back(0);
    return units;
}

size_t FirstPutLength(std::u16string_view terminatedName) {
    return kFirstPutFixed + 2 * terminatedName.size();
}

std::optional<std::u16string> FitName(std::u16string_view terminatedName, uint16_t peerMax) {
    if (FirstPutLength(terminatedName) <= peerMax) return std::u16string(terminatedName);
    if (peerMax < kFirstPutFixed) return std::nullopt;
    // Example: peerMax 30 with the 11-byte fixed part leaves (30 - 11) / 2 = 9 units, so
    // "holiday.jpeg" keeps a stem of 9 - 5 - 1 = 3 units and becomes "hol.jpeg" plus the
    // terminator, 29 bytes in all.
    const size_t roomUnits = (peerMax - kFirstPutFixed) / 2; // terminator included

    const std::u16string_view name = terminatedName.substr(0, terminatedName.size() - 1);
    const size_t dot = name.rfind(u'.');
    // A leading dot is no extension, so a name like ".profile" is shortened as a whole stem.
    const bool hasExtension = dot != std::u16string_view::npos && dot > 0;
    const std::u16string_view stem = hasExtension ? name.substr(0, dot) : name;
    const std::u16string_view extension = hasExtension ? name.substr(dot) : std::u16string_view{};

    if (roomUnits < extension.size() + 2) return std::nullopt; // one stem unit, terminator
    size_t keep = std::min(stem.size(), roomUnits - extension.size() - 1);
    // A cut that would end on a high surrogate drops that unit too, so no half pair is sent.
    if (keep > 0 && IsHighSurrogate(stem[keep - 1])) --keep;
    if (keep == 0) return std::nullopt;

    std::u16string fitted(stem.substr(0, keep));
    fitted.append(extension);
    fitted.push_back(0);
    return fitted;
}

TBFByteArray BuildFirstPut(uint32_t size, std::u16string_view terminatedName) {
    const size_t length = FirstPutLength(terminatedName);
    TBFByteArray packet;
    packet.reserve(length);
    packet.push_back(kObexOpPut);
    Put16(packet, length);
    packet.push_back(kObexHeaderLength);
    // The object's size goes as four big-endian bytes.
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.push_back(static_cast<uint8_t>(size >> shift));
    packet.push_back(kObexHeaderName);
    // The header length counts its id, its two length bytes and two bytes per name unit,
    // terminator included.
    Put16(packet, 3 + 2 * terminatedName.size());
    for (const char16_t unit : terminatedName) {
        packet.push_back(static_cast<uint8_t>(unit >> 8));
        packet.push_back(static_cast<uint8_t>(unit));
    }
    return packet;
}

void WriteBodyPutStart(uint8_t* out, uint16_t dataLength) {
    const size_t length = kBodyPutStart + dataLength;
    out[0] = kObexOpPut;
    out[1] = static_cast<uint8_t>(length >> 8);
    out[2] = static_cast<uint8_t>(length);
    out[3] = kObexHeaderBody;
    // The Body header's length is the packet's length minus its three-byte start of opcode and
    // length.
    out[4] = static_cast<uint8_t>((length - 3) >> 8);
    out[5] = static_cast<uint8_t>(length - 3);
}

} // namespace tumoli::bluetooth
