/*
 * Decodes WidComm blocks. Each holds a 32-bit count followed at offset 4 by fixed-size records.
 * BlockCount caps the count by the block's record limit and by the bytes present, so a stale or
 * large count never reads past the records.
 */
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/stack_records.h"

#include <algorithm>

namespace tumoli::bluetooth {
namespace {
using abi::widcomm::DeviceRecord;
using abi::widcomm::ServiceRecord;
using abi::widcomm::VersionInfo;

// Records of a count-prefixed block: at most the block's capacity, and never
// past the bytes given.
size_t BlockCount(ByteSpan block, size_t recordSize) {
    const uint32_t count = ReadField<uint32_t>(block, 0);
    // For example, a count of 9 in a block holding 4 whole records gives 4; kMaxRecords caps it
    // further.
    const size_t fits = block.size() < 4 ? 0 : (block.size() - 4) / recordSize;
    return std::min<size_t>({count, abi::widcomm::kMaxRecords, fits});
}
} // namespace

TBFBluetoothRadio DecodeWidCommVersionInfo(ByteSpan r) {
    TBFBluetoothRadio radio;
    // This address is used as stored, unlike Toshiba's reversed ones.
    const auto address = ReadField<TBFAddress>(r, offsetof(VersionInfo, Address));
    radio.Address = AddressToText(address);
    radio.AddressValue = AddressToInt64(address);
    radio.API = baWidComm;
    // Version info carries no class of device, so it is set to zero.
    radio.ClassOfDevice = 0;
    radio.Manufacturer = ReadField<uint16_t>(r, offsetof(VersionInfo, Manufacturer));
    radio.Subversion = ReadField<uint16_t>(r, offsetof(VersionInfo, LmpSubversion));
    return radio;
}

std::vector<WidCommFound> DecodeWidCommInquiry(ByteSpan block) {
    std::vector<WidCommFound> out;
    const size_t n = BlockCount(block, sizeof(DeviceRecord));
    for (size_t i = 0; i < n; ++i) {
        const ByteSpan r = block.subspan(4 + i * sizeof(DeviceRecord), sizeof(DeviceRecord));
        WidCommFound f;
        f.Address = ReadField<TBFAddress>(r, offsetof(DeviceRecord, Address));
        // The class is three bytes, lowest first, so 0C 02 5A gives 0x5A020C before
        // ConvertClassOfDevice.
        const auto c = ReadField<std::array<uint8_t, 3>>(r, offsetof(DeviceRecord, ClassOfDevice));
        f.ClassOfDevice =
            ConvertClassOfDevice(true, uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16);
        f.Name = CleanName(Utf8Text(ReadTextField(r, offsetof(DeviceRecord, Name), 248)));
        // Any nonzero value counts as true, for both Paired and Connected.
        f.Paired = ReadField<uint32_t>(r, offsetof(DeviceRecord, Paired)) != 0;
        f.Connected = ReadField<uint32_t>(r, offsetof(DeviceRecord, Connected)) != 0;
        out.push_back(std::move(f));
    }
    return out;
}

TBFBluetoothServices DecodeWidCommServices(ByteSpan block) {
    TBFBluetoothServices out;
    const size_t n = BlockCount(block, sizeof(ServiceRecord));
    for (size_t i = 0; i < n; ++i) {
        const ByteSpan r = block.subspan(4 + i * sizeof(ServiceRecord), sizeof(ServiceRecord));
        TBFBluetoothService s;
        s.UUID = FromAbiGuid(ReadField<abi::Guid>(r, offsetof(ServiceRecord, Uuid)));
        s.Channel = ReadField<uint8_t>(r, offsetof(ServiceRecord, Channel));
        s.Name = CleanName(Utf8Text(ReadTextField(r, offsetof(ServiceRecord, Name), 100)));
        // The short UUID is taken from the full one, not stored in the record.
        s.UUID16 = ShortFromUUID(s.UUID);
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace tumoli::bluetooth
