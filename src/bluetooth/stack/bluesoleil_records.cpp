/*
 * Turns the raw BlueSoleil records that the stack calls fill into the layer's values. Each field
 * is read at its offset in the abi struct, not through the struct itself. Buffers holding several
 * records are cut into record-sized slices, counted from the bytes the stack reports. The
 * three-byte class is assembled low byte first, and every name passes through CleanName.
 */
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/stack_records.h"

#include <algorithm>
#include <cstring>

namespace tumoli::bluetooth {
namespace {

using abi::bluesoleil::DeviceInfo;
using abi::bluesoleil::DeviceInfoEx;
using abi::bluesoleil::ServiceInfo;
using abi::bluesoleil::SppExService;

TBFAddress AddressAt(ByteSpan b, size_t offset) {
    return ReadField<TBFAddress>(b, offset);
}

uint32_t Class3At(ByteSpan b, size_t offset) {
    const auto c = ReadField<std::array<uint8_t, 3>>(b, offset);
    // For example, bytes 0x0C 0x02 0x5A give 0x5A020C. With swap false, ConvertClassOfDevice only
    // masks to 24 bits, so the value is unchanged.
    return ConvertClassOfDevice(false, uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16);
}

size_t RecordCount(ByteSpan buffer, uint32_t returned, size_t recordSize) {
    // The smaller of the reported length and the real buffer size bounds the count, and a partial
    // trailing record is dropped. For example, returned 300, a buffer of 256 and a record size of
    // 100 give 2 records.
    return std::min<size_t>(returned, buffer.size()) / recordSize;
}

} // namespace

TBFBluetoothRadio DecodeBlueSoleilLocalInfo(ByteSpan r) {
    TBFBluetoothRadio radio;
    const auto address = AddressAt(r, offsetof(DeviceInfoEx, Address));
    radio.Address = AddressToText(address);
    radio.AddressValue = AddressToInt64(address);
    radio.API = baBlueSoleil;
    radio.ClassOfDevice = Class3At(r, offsetof(DeviceInfoEx, ClassOfDevice));
    radio.Manufacturer = ReadField<uint16_t>(r, offsetof(DeviceInfoEx, Manufacturer));
    radio.Subversion = ReadField<uint16_t>(r, offsetof(DeviceInfoEx, LmpSubversion));
    // The 64-byte local name is read as UTF-8, while the inquiry and remote names are read as ANSI
    // text.
    radio.Name = CleanName(Utf8Text(ReadTextField(r, offsetof(DeviceInfoEx, Name), 64)));
    return radio;
}

std::vector<BlueSoleilFound> DecodeBlueSoleilInquiry(ByteSpan buffer, uint32_t returned) {
    std::vector<BlueSoleilFound> out;
    const size_t n = RecordCount(buffer, returned, sizeof(DeviceInfo));
    for (size_t i = 0; i < n; ++i) {
        const ByteSpan r = buffer.subspan(i * sizeof(DeviceInfo), sizeof(DeviceInfo));
        BlueSoleilFound f;
        f.Address = AddressAt(r, offsetof(DeviceInfo, Address));
        f.ClassOfDevice = Class3At(r, offsetof(DeviceInfo, ClassOfDevice));
        f.Name = CleanName(AnsiText(ReadTextField(r, offsetof(DeviceInfo, Name), 64)));
        // Any nonzero value counts as paired.
        f.Paired = ReadField<uint32_t>(r, offsetof(DeviceInfo, Paired)) != 0;
        out.push_back(std::move(f));
    }
    return out;
}

BlueSoleilRemote DecodeBlueSoleilRemoteInfo(ByteSpan r) {
    return {ReadField<uint32_t>(r, offsetof(DeviceInfoEx, Connected)) != 0,
            CleanName(AnsiText(ReadTextField(r, offsetof(DeviceInfoEx, Name), 64)))};
}

std::vector<BlueSoleilBrowsed> DecodeBlueSoleilBrowse(ByteSpan buffer, uint32_t returned) {
    std::vector<BlueSoleilBrowsed> out;
    const size_t n = RecordCount(buffer, returned, sizeof(ServiceInfo));
    for (size_t i = 0; i < n; ++i) {
        const ByteSpan r = buffer.subspan(i * sizeof(ServiceInfo), sizeof(ServiceInfo));
        // Service names sit in a 128-byte field, twice the size of the device name fields.
        out.push_back({ReadField<uint16_t>(r, offsetof(ServiceInfo, ServiceClass)),
                       CleanName(AnsiText(ReadTextField(r, offsetof(ServiceInfo, Name), 128)))});
    }
    return out;
}

uint8_t DecodeBlueSoleilSppChannel(ByteSpan buffer) {
    // Reads the channel of the record at the start of the buffer only.
    return ReadField<uint8_t>(buffer, offsetof(SppExService, Channel));
}

} // namespace tumoli::bluetooth
