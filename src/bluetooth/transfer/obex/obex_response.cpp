/*
 * Reads OBEX responses from the phone's bytes. ReadPacketLength takes the 3-byte start, then
 * DecodeResponse checks the whole packet against it, takes the peer's maximum packet length from a
 * CONNECT answer and walks every header, keeping the first Description. That Description is turned
 * from big-endian UTF-16 into UTF-8 and passed through CleanPeerText. ResponseText and
 * ObexErrorText word a refusal code for a message, and ObexDecodeError::Text words a packet that
 * could not be read.
 */
#include "bluetooth/transfer/obex/obex_response.h"

#include "bluetooth/stack/name_text.h"

#include <algorithm>
#include <cstdio>

namespace tumoli::bluetooth {
namespace {

// The byte at `at` is the high byte, so 0x01 0x00 gives 256.
uint16_t BigEndian16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

ObexDecodeError Fault(ObexDecodeError::Kind what, size_t at, size_t seen) {
    return ObexDecodeError{what, at, seen};
}

// The bytes of one UTF-8 sequence starting at s[i] (the text is valid UTF-8).
size_t SequenceLength(unsigned char lead) {
    // Only the lead byte decides; the text is valid, so no continuation byte stands in lead
    // position.
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Only one-byte C0 controls and DEL, and C1 encoded as two bytes, count: tab (0x09) and C2 85 do,
// C2 A0 does not.
bool IsControl(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return lead < 0x20 || lead == 0x7F;
    // C1: U+0080..U+009F, encoded C2 80..C2 9F.
    return sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

// Big-endian UTF-16 units of a text header's value, up to the first NUL.
std::string DescriptionText(std::span<const uint8_t> value) {
    std::u16string units;
    // An odd last byte is skipped; 00 41 00 42 00 00 00 43 gives "AB", and everything after the
    // NUL is ignored.
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        const auto unit = static_cast<char16_t>(value[i] << 8 | value[i + 1]);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return CleanPeerText(Utf16Text(units), kDescriptionCap);
}

} // namespace

// For example, HeaderLength with Seen 2 and At 10 reads "header length 2 does not fit at byte 10";
// the other kinds omit the offset.
std::string ObexDecodeError::Text() const {
    const std::string at = " at byte " + std::to_string(At);
    switch (What) {
    case ShortStart:
        return "response of " + std::to_string(Seen) + " bytes has no length";
    case LengthBelowStart:
        return "response length " + std::to_string(Seen) + " is below 3";
    case LengthMismatch:
        return "response length field does not match the " + std::to_string(Seen) +
               " bytes received";
    case ShortConnect:
        return "CONNECT response of " + std::to_string(Seen) + " bytes is shorter than 7";
    case HeaderCut:
        return "header cut off" + at;
    case HeaderLength:
        return "header length " + std::to_string(Seen) + " does not fit" + at;
    }
    return "malformed response";
}

// Only the first 3 bytes are read, so this serves a start read before the rest of the packet; 90
// 00 02 fails with At 1 and Seen 2.
ObexPacketLength ReadPacketLength(std::span<const uint8_t> start) {
    if (start.size() < kObexPacketStart)
        return {std::nullopt, Fault(ObexDecodeError::ShortStart, 0, start.size())};
    const uint16_t length = BigEndian16(start, 1);
    if (length < kObexPacketStart)
        return {std::nullopt, Fault(ObexDecodeError::LengthBelowStart, 1, length)};
    return {length, {}};
}

ObexDecoded DecodeResponse(std::span<const uint8_t> packet, ObexResponseKind kind) {
    const ObexPacketLength length = ReadPacketLength(packet);
    if (!length) return {std::nullopt, length.Error};
    if (*length.Length != packet.size())
        return {std::nullopt, Fault(ObexDecodeError::LengthMismatch, 1, packet.size())};

    ObexResponse response;
    response.Code = packet[0];
    response.Length = *length.Length;
    size_t at = kObexPacketStart;
    // For example, A0 00 07 10 00 04 00 gives PeerMaxPacket 1024; the version and flags at 3 and 4
    // are not kept.
    if (kind == ObexResponseKind::Connect) {
        if (packet.size() < kObexConnectStart)
            return {std::nullopt, Fault(ObexDecodeError::ShortConnect, 0, packet.size())};
        response.PeerMaxPacket = BigEndian16(packet, 5);
        at = kObexConnectStart;
    }

    while (at < packet.size()) {
        const uint8_t id = packet[at];
        const size_t left = packet.size() - at;
        size_t headerLength = 0;
        // The identifier's top two bits give the form: text and byte headers carry a length that
        // must cover its own 3 bytes and stay within what is left, one-byte headers take 2 bytes
        // and four-byte headers 5.
        switch (id & 0xC0) {
        case 0x00: // text
        case 0x40: // bytes
            if (left < 3) return {std::nullopt, Fault(ObexDecodeError::HeaderCut, at, left)};
            headerLength = BigEndian16(packet, at + 1);
            if (headerLength < 3 || headerLength > left)
                return {std::nullopt, Fault(ObexDecodeError::HeaderLength, at, headerLength)};
            break;
        case 0x80: // one byte
            headerLength = 2;
            break;
        default: // four bytes
            headerLength = 5;
            break;
        }
        // Catches the fixed forms, whose size is not checked above: a four-byte header with 3
        // bytes left stops here.
        if (headerLength > left) return {std::nullopt, Fault(ObexDecodeError::HeaderCut, at, left)};
        // A Description has the text form, so its length is at least 3 and within the packet, and
        // the subspan stays inside it; a second Description is skipped like any other header.
        if (id == kObexHeaderDescription && !response.Description)
            response.Description = DescriptionText(packet.subspan(at + 3, headerLength - 3));
        at += headerLength;
    }
    return {response, {}};
}

std::string ResponseText(uint8_t code) {
    struct Entry {
        uint8_t Code;
        const char* Text;
    };
    static constexpr Entry kTexts[] = {
        // Codes that pass in one exchange arrive in another only as a fault.
        {0x90, "Unexpected Continue"},
        {0xA0, "Unexpected Success"},
        {0xA1, "Unexpected Created"},
        {0xA2, "Unexpected Accepted"},
        {0xA3, "Non Authoritative"},
        {0xA4, "No Content"},
        {0xA5, "Reset Content"},
        {0xA6, "Partial Content"},
        {0xB0, "Multiple Choises"},
        {0xB1, "Moved Permanently"},
        {0xB2, "Moved Temporary"},
        {0xB3, "See Other"},
        {0xB4, "Not Modified"},
        {0xB5, "Use Proxy"},
        {0xC0, "Bad Request"},
        {0xC1, "Unauthorized"},
        {0xC2, "Payment Required"},
        {0xC3, "Forbidden"},
        {0xC4, "Not Found"},
        {0xC5, "Method Not Allowed"},
        {0xC6, "Not Acceptable"},
        {0xC7, "Proxy Authentication Required"},
        {0xC8, "Request Time Out"},
        {0xC9, "Conflict"},
        {0xCA, "Gone"},
        {0xCB, "Length Required"},
        {0xCC, "Precondition Failed"},
        {0xCD, "Requested Entity Too Large"},
        {0xCE, "Request URL Too Large"},
        {0xCF, "Unsupported Media Type"},
        {0xD0, "Internal Server Error"},
        {0xD1, "Not Implemented"},
        {0xD2, "Bad Gateway"},
        {0xD3, "Service Unavailable"},
        {0xD4, "Gateway Time Out"},
        {0xD5, "HTTP Version Not Supported"},
        {0xE0, "Database Full"},
        {0xE1, "Database Locked"},
    };
    // For example, 0xC4 finds "Not Found" and 0xFF finds nothing.
    for (const Entry& e : kTexts)
        if (e.Code == code) return e.Text;
    return "Unknown Error";
}

std::string ObexErrorText(uint8_t code, const std::string& description) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", code);
    // For example, 0xC3 with description "Full" gives "OBEX Error: ($C3) Forbidden", then LF CR,
    // then "Full".
    return "OBEX Error: ($" + std::string(hex) + ") " + ResponseText(code) + "\n\r" + description;
}

std::string CleanPeerText(std::string_view text, size_t cap) {
    const std::string valid = Utf8Text(text);
    std::string out;
    size_t characters = 0;
    // cap counts kept characters only, so "a\tbc" with cap 2 gives "ab".
    for (size_t i = 0; i < valid.size() && characters < cap;) {
        const size_t n =
            std::min(SequenceLength(static_cast<unsigned char>(valid[i])), valid.size() - i);
        const std::string_view sequence(valid.data() + i, n);
        if (!IsControl(sequence)) {
            out.append(sequence);
            ++characters;
        }
        i += n;
    }
    return out;
}

} // namespace tumoli::bluetooth
