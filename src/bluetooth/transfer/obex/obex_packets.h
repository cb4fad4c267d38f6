#pragma once
// The OBEX request packets the Object Push client sends, built as bytes:
// CONNECT, DISCONNECT, ABORT, the first PUT (Length and Name headers), the
// body PUTs and the final PUT with an empty End of Body. Pure functions; the
// client decides what to send when.

#include "bluetooth/stack/bf_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::bluetooth {

inline constexpr uint8_t kObexOpConnect = 0x80;
inline constexpr uint8_t kObexOpDisconnect = 0x81;
inline constexpr uint8_t kObexOpPut = 0x02;
inline constexpr uint8_t kObexOpPutFinal = 0x82;
inline constexpr uint8_t kObexOpAbort = 0xFF;

// A body PUT's opcode, length, Body identifier and header length.
inline constexpr size_t kBodyPutStart = 6;
// The smallest peer maximum that leaves room for a data byte in a body PUT.
inline constexpr uint16_t kSmallestUsablePeerMax = kBodyPutStart + 1;

TBFByteArray BuildConnect(uint16_t packetSize);
TBFByteArray BuildDisconnect();
TBFByteArray BuildAbort();
TBFByteArray BuildFinalPut();

// The UTF-16 units of an object name as the Name header carries them: a 0
// terminator appended unless the last unit already is one.
std::u16string TerminatedName(std::u16string_view name);

// The length of the first PUT for a terminated name.
size_t FirstPutLength(std::u16string_view terminatedName);

// A terminated name whose first PUT fits `peerMax` bytes: the name itself
// when it fits; else its stem (before the last ".") shortened, the extension
// kept, never ending the stem on the first half of a surrogate pair. Nothing
// when even a one-unit stem with the extension does not fit.
std::optional<std::u16string> FitName(std::u16string_view terminatedName, uint16_t peerMax);

// First PUT: Length header with the object size, Name header with the
// terminated name. The name must fit a 16-bit header length (FitName).
TBFByteArray BuildFirstPut(uint32_t size, std::u16string_view terminatedName);

// Writes the 6-byte start of a body PUT carrying `dataLength` bytes.
void WriteBodyPutStart(uint8_t* out, uint16_t dataLength);

} // namespace tumoli::bluetooth
