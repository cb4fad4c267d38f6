/*
 * Decodes the Microsoft stack's radio and device records, and one Winsock lookup result, from raw
 * bytes into the layer's values. Every field is read by offset through ReadField, so a short span
 * reads missing fields as zero. Addresses are masked to 48 bits, and names come from 248-unit
 * UTF-16 fields with control characters blanked. Lookup results follow their pointers only when
 * the target lies inside the buffer.
 */
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/pointer_block.h"
#include "bluetooth/stack/stack_records.h"

namespace tumoli::bluetooth {
namespace {
using abi::ms::DeviceInfo;
using abi::ms::RadioInfo;

// Days from 1970-01-01 to a proleptic Gregorian date: 1970-01-01 gives 0 and 1899-12-30 gives
// -25569.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls last.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t{era} * 146097 + static_cast<int64_t>(doe) - 719468;
}
} // namespace

// Any field out of range gives 0, which is the same as the epoch 1899-12-30 00:00.
double SystemTimeToDateTime(const abi::ms::SystemTime& t) {
    // February is allowed 29 here; the leap-year check below rejects it in other years.
    static const unsigned daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.Year < 1 || t.Year > 9999 || t.Month < 1 || t.Month > 12 || t.Day < 1 ||
        t.Day > daysIn[t.Month - 1] || t.Hour > 23 || t.Minute > 59 || t.Second > 59 ||
        t.Milliseconds > 999)
        return 0;
    const bool leap = (t.Year % 4 == 0 && t.Year % 100 != 0) || t.Year % 400 == 0;
    if (t.Month == 2 && t.Day == 29 && !leap) return 0;
    // For example, 1900-01-01 12:00 gives 2 days and a fraction of 0.5, so the result is 2.5.
    const int64_t days = DaysFromCivil(t.Year, t.Month, t.Day) - DaysFromCivil(1899, 12, 30);
    const double fraction =
        (t.Hour * 3600000.0 + t.Minute * 60000.0 + t.Second * 1000.0 + t.Milliseconds) / 86400000.0;
    // Before the epoch the time is subtracted: 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
    return static_cast<double>(days) + (days < 0 ? -fraction : fraction);
}

TBFBluetoothRadio DecodeMsRadioInfo(ByteSpan r) {
    TBFBluetoothRadio radio;
    radio.AddressValue = ReadField<uint64_t>(r, offsetof(RadioInfo, Address)) & 0xFFFFFFFFFFFFull;
    radio.Address = AddressToText(Int64ToAddress(radio.AddressValue));
    radio.API = baWinSock;
    radio.ClassOfDevice = ReadField<uint32_t>(r, offsetof(RadioInfo, ClassOfDevice));
    radio.Manufacturer = ReadField<uint16_t>(r, offsetof(RadioInfo, Manufacturer));
    radio.Subversion = ReadField<uint16_t>(r, offsetof(RadioInfo, LmpSubversion));
    radio.Name = CleanName(Utf16Text(ReadWideTextField(r, offsetof(RadioInfo, Name), 248)));
    return radio;
}

MsDeviceDetails DecodeMsDeviceInfo(ByteSpan r) {
    MsDeviceDetails d;
    d.Address = ReadField<uint64_t>(r, offsetof(DeviceInfo, Address)) & 0xFFFFFFFFFFFFull;
    d.ClassOfDevice = ReadField<uint32_t>(r, offsetof(DeviceInfo, ClassOfDevice));
    d.Connected = ReadField<int32_t>(r, offsetof(DeviceInfo, Connected)) != 0;
    d.Remembered = ReadField<int32_t>(r, offsetof(DeviceInfo, Remembered)) != 0;
    d.Authenticated = ReadField<int32_t>(r, offsetof(DeviceInfo, Authenticated)) != 0;
    d.LastSeen =
        SystemTimeToDateTime(ReadField<abi::ms::SystemTime>(r, offsetof(DeviceInfo, LastSeen)));
    d.LastUsed =
        SystemTimeToDateTime(ReadField<abi::ms::SystemTime>(r, offsetof(DeviceInfo, LastUsed)));
    d.Name = CleanName(Utf16Text(ReadWideTextField(r, offsetof(DeviceInfo, Name), 248)));
    return d;
}

// baseAddress is the address the record's pointers were written against; MsInquiry and MsServices
// pass the buffer's own address.
std::optional<MsLookupResult> DecodeMsLookupResult(ByteSpan buffer, uint64_t baseAddress) {
    using namespace abi::ws;
    if (buffer.size() < sizeof(QuerySet)) return std::nullopt;
    const auto q = ReadField<QuerySet>(buffer, 0);
    const PointerBlock mem(buffer, baseAddress);
    MsLookupResult r;
    if (const auto name = mem.Text(q.ServiceInstanceName)) r.InstanceName = *name;
    // Only the first address entry is read, and the remote address is kept only when it is
    // nonempty and lies inside the buffer.
    if (q.NumberOfCsAddrs > 0)
        if (const auto cs = mem.At(q.CsAddrs, sizeof(CsAddrInfo))) {
            const auto info = ReadField<CsAddrInfo>(*cs, 0);
            if (info.RemoteAddr.Length > 0)
                if (const auto a = mem.At(info.RemoteAddr.Sockaddr,
                                          static_cast<uint64_t>(info.RemoteAddr.Length)))
                    r.Remote = TBFByteArray(a->begin(), a->end());
        }
    // The blob is copied only when both its header record and its data lie inside the buffer.
    if (const auto b = mem.At(q.Blob, sizeof(Blob))) {
        const auto blob = ReadField<Blob>(*b, 0);
        if (const auto data = mem.At(blob.Data, blob.Size))
            r.Blob.assign(data->begin(), data->end());
    }
    // A result may come back with every part empty; callers skip such results.
    return r;
}

} // namespace tumoli::bluetooth
