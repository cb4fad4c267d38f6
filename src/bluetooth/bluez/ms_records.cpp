#include "bluetooth/bluez/ms_records.h"

#include "platform/code_page.h"

namespace tumoli::bluez {
namespace {

namespace ms = bluetooth::abi::ms;

// The next code point of UTF-8 text; a malformed sequence gives U+FFFD and
// steps over one byte.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b = static_cast<uint8_t>(s[i]);
    const int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    if (b < 0x80 || extra == 0) {
        ++i;
        return b < 0x80 ? b : 0xFFFD;
    }
    if (i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    uint32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void PutWideText(char16_t* field, size_t units, std::string_view utf8) {
    if (units == 0) return;
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = NextCodePoint(utf8, i);
        const size_t need = cp >= 0x10000 ? 2 : 1;
        if (n + need >= units) break;
        if (cp >= 0x10000) {
            field[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            field[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            field[n++] = static_cast<char16_t>(cp);
        }
    }
    field[n] = 0;
}

std::string WideToUtf8(const char16_t* text, size_t units) {
    std::string out;
    for (size_t i = 0; i < units && text[i]; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string CodePageName(std::string_view utf8) {
    std::string gbk = platform::Utf8ToGbk(utf8);
    if (platform::GbkToUtf8(gbk) != utf8) return {};
    return gbk;
}

void FillRadioInfo(ms::RadioInfo& info, const BluezAdapter& adapter) {
    info.Address = AddressValue(adapter.Address);
    PutWideText(info.Name, 248, adapter.Name);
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
    info.LastSeen = {};
    info.LastUsed = {};
    PutWideText(info.Name, 248, device.Name);
}

} // namespace tumoli::bluez
