/*
 * Fills the Microsoft stack's radio and device records from BlueZ adapters and devices. It also
 * converts names between UTF-8, the records' fixed UTF-16 fields and the GBK code page, using the
 * platform text helpers.
 */
#include "bluetooth/bluez/ms_records.h"

#include "platform/code_page.h"
#include "platform/unicode_text.h"

namespace tumoli::bluez {

namespace ms = bluetooth::abi::ms;
// The records' name fields must hold exactly kNameUnits UTF-16 units, because PutWideText fills
// that many.
static_assert(sizeof(ms::DeviceInfo::Name) == kNameUnits * sizeof(char16_t));
static_assert(sizeof(ms::RadioInfo::Name) == kNameUnits * sizeof(char16_t));

void PutWideText(char16_t* field, size_t units, std::string_view utf8) {
    platform::PutUtf16Field(field, units, utf8);
}

std::string WideToUtf8(const char16_t* text, size_t units) {
    return platform::Utf16FieldToUtf8(text, units);
}

std::string CodePageName(std::string_view utf8) {
    std::string gbk = platform::Utf8ToGbk(utf8);
    // If the round trip does not give back the same text, GBK cannot spell some character, and the
    // name is given up as empty.
    if (platform::GbkToUtf8(gbk) != utf8) return {};
    return gbk;
}

std::string InstanceName(std::string_view utf8) {
    char16_t field[kNameUnits];
    PutWideText(field, kNameUnits, utf8);
    // Passing the name through the field cuts a long name exactly where the device record's name
    // field cuts it.
    return CodePageName(WideToUtf8(field, kNameUnits));
}

void FillRadioInfo(ms::RadioInfo& info, const BluezAdapter& adapter) {
    info.Address = AddressValue(adapter.Address);
    PutWideText(info.Name, kNameUnits, adapter.Name);
    info.ClassOfDevice = adapter.ClassOfDevice;
    // The bus does not tell the controller's maker or firmware.
    info.LmpSubversion = 0;
    info.Manufacturer = 0;
}

void FillDeviceInfo(ms::DeviceInfo& info, const BluezDevice& device) {
    info.Address = AddressValue(device.Address);
    info.ClassOfDevice = device.ClassOfDevice;
    info.Connected = device.Connected;
    info.Remembered = device.Remembered();
    info.Authenticated = device.Paired;
    // BlueZ gives no times, so both are zeroed.
    info.LastSeen = {};
    info.LastUsed = {};
    PutWideText(info.Name, kNameUnits, device.Name);
}

} // namespace tumoli::bluez
