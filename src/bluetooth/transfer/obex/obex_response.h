#pragma once
// OBEX response packets read as bytes from the phone: how long a packet says
// it is, what it answers, the maximum packet length a CONNECT response
// announces and the phone's own description of a refusal.
//
// The bytes come from a remote device: every length is checked before it is
// read or used, and the functions never look outside the span they are given.
// They keep no state and touch no connection, so they run alone in tests and
// under the fuzzer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tumoli::bluetooth {

inline constexpr uint8_t kObexContinue = 0x90;
inline constexpr uint8_t kObexSuccess = 0xA0;
inline constexpr uint8_t kObexCreated = 0xA1;
inline constexpr uint8_t kObexAccepted = 0xA2;

inline constexpr uint8_t kObexHeaderName = 0x01;
inline constexpr uint8_t kObexHeaderDescription = 0x05;
inline constexpr uint8_t kObexHeaderBody = 0x48;
inline constexpr uint8_t kObexHeaderEndOfBody = 0x49;
inline constexpr uint8_t kObexHeaderLength = 0xC3;

// Opcode, 16-bit length.
inline constexpr size_t kObexPacketStart = 3;
// Opcode, length, version, flags, 16-bit maximum packet length.
inline constexpr size_t kObexConnectStart = 7;
// A phone's description is cut to this many characters before it reaches a message.
inline constexpr size_t kDescriptionCap = 200;

// Why a response could not be read; `At` is the offset where the fault was seen.
struct ObexDecodeError {
    enum Kind {
        ShortStart,       // fewer than 3 bytes: no length to read
        LengthBelowStart, // the length field says less than 3
        LengthMismatch,   // the packet is not as long as its length field says
        ShortConnect,     // a CONNECT response shorter than 7 bytes
        HeaderCut,        // a header's identifier or length field runs past the end
        HeaderLength,     // a header length below 3 (or 0), or past the end
    };
    Kind What = ShortStart;
    size_t At = 0;
    size_t Seen = 0; // the length found, or the bytes available

    std::string Text() const;
};

// The length a packet announces in its first 3 bytes; at least 3.
struct ObexPacketLength {
    std::optional<uint16_t> Length;
    ObexDecodeError Error;
    explicit operator bool() const { return Length.has_value(); }
};
ObexPacketLength ReadPacketLength(std::span<const uint8_t> start);

enum class ObexResponseKind { Ordinary, Connect };

struct ObexResponse {
    uint8_t Code = 0;
    uint16_t Length = 0;
    uint16_t PeerMaxPacket = 0; // CONNECT responses only
    // The first Description header: UTF-8, control characters dropped, capped.
    std::optional<std::string> Description;
};

struct ObexDecoded {
    std::optional<ObexResponse> Response;
    ObexDecodeError Error;
    explicit operator bool() const { return Response.has_value(); }
};

// One whole response packet (exactly as long as its length field says).
// Headers start at 3, or at 7 for a CONNECT response; every header is
// walked, and a header that does not fit ends the walk with an error.
ObexDecoded DecodeResponse(std::span<const uint8_t> packet, ObexResponseKind kind);

// The English text of a response code ("Not Found"; "Unknown Error" for codes
// without one).
std::string ResponseText(uint8_t code);

// "OBEX Error: ($C4) Not Found" + LF CR + description.
std::string ObexErrorText(uint8_t code, const std::string& description);

// A text from the phone made fit for a message: control characters (C0, DEL,
// C1) dropped, invalid UTF-8 replaced, at most `cap` characters.
std::string CleanPeerText(std::string_view utf8, size_t cap);

} // namespace tumoli::bluetooth
