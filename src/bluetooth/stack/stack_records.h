#pragma once
// Decoders of the records each stack fills: pure functions on bytes that
// never read outside what they are given. Record counts come from the
// smaller of the length the stack reports and the buffer, and never exceed
// the buffer's capacity. Names come out as clean UTF-8.

#include "bluetooth/stack/radios.h"
#include "bluetooth/stack/record_bytes.h"
#include "bluetooth/stack/stack_abi.h"

#include <optional>
#include <vector>

namespace tumoli::bluetooth {

// ---- BlueSoleil
TBFBluetoothRadio DecodeBlueSoleilLocalInfo(ByteSpan infoEx);
struct BlueSoleilFound {
    TBFAddress Address{};
    uint32_t ClassOfDevice = 0;
    std::string Name;
    bool Paired = false;
};
// floor(min(returned, buffer) / 84) records.
std::vector<BlueSoleilFound> DecodeBlueSoleilInquiry(ByteSpan buffer, uint32_t returnedLength);
struct BlueSoleilRemote {
    bool Connected = false;
    std::string Name;
};
BlueSoleilRemote DecodeBlueSoleilRemoteInfo(ByteSpan infoEx);
struct BlueSoleilBrowsed {
    uint16_t ServiceClass = 0;
    std::string Name;
};
std::vector<BlueSoleilBrowsed> DecodeBlueSoleilBrowse(ByteSpan buffer, uint32_t returnedLength);
uint8_t DecodeBlueSoleilSppChannel(ByteSpan buffer);

// ---- WidComm
TBFBluetoothRadio DecodeWidCommVersionInfo(ByteSpan info);
struct WidCommFound {
    TBFAddress Address{};
    uint32_t ClassOfDevice = 0;
    std::string Name;
    bool Paired = false;
    bool Connected = false;
};
// At most 50 records, however large the count.
std::vector<WidCommFound> DecodeWidCommInquiry(ByteSpan block);
TBFBluetoothServices DecodeWidCommServices(ByteSpan block);

// ---- Toshiba
TBFBluetoothRadio DecodeToshibaLocalInfo(ByteSpan info);
struct ToshibaFound {
    TBFAddress Address{}; // byte 0 least significant (the record's order reversed)
    uint32_t ClassOfDevice = 0;
    std::string Name;
};
std::vector<ToshibaFound> DecodeToshibaDevices(ByteSpan records, uint32_t count);
struct ToshibaAnalyzed {
    TBFBluetoothService Service;
    bool HasClass = false;
    std::vector<abi::toshiba::ProtocolEntry> Protocols;
};
// The analysed list of one block whose first byte lies at baseAddress; a
// pointer that leads outside the block drops the part it points to.
std::vector<ToshibaAnalyzed> DecodeToshibaAnalyzed(ByteSpan block, uint64_t baseAddress);
// The channel a protocol parameter record gives, if its flag says so.
std::optional<uint8_t> DecodeToshibaChannel(ByteSpan parameter);
// The port names of a COM list block (BtGetCOMMInfoList2), trimmed and
// upper-cased: as many as its count says, of those whose name lies inside
// the bytes given.
std::vector<std::string> DecodeToshibaComList(ByteSpan block);

// ---- Microsoft
TBFBluetoothRadio DecodeMsRadioInfo(ByteSpan info);
struct MsDeviceDetails {
    uint64_t Address = 0;
    uint32_t ClassOfDevice = 0;
    bool Connected = false, Remembered = false, Authenticated = false;
    double LastSeen = 0, LastUsed = 0;
    std::string Name;
};
MsDeviceDetails DecodeMsDeviceInfo(ByteSpan info);
// A system time as days since 1899-12-30; 0 for a time that is not valid.
double SystemTimeToDateTime(const abi::ms::SystemTime& t);
struct MsLookupResult {
    std::string InstanceName;           // system code page bytes
    std::optional<TBFByteArray> Remote; // the first remote socket address
    TBFByteArray Blob;                  // raw SDP record bytes
};
// One lookup result: a QuerySet at the start of the buffer whose pointers
// lead into the buffer, which starts at baseAddress.
std::optional<MsLookupResult> DecodeMsLookupResult(ByteSpan buffer, uint64_t baseAddress);

} // namespace tumoli::bluetooth
