/*
 * Setters for the settings of the three transports. Most of them return early when the value does
 * not change; otherwise they ask the owner through CheckChange before writing, so a connected
 * client raises and keeps its old value. Some also keep linked fields in step: authentication with
 * encryption, service name with UUID, and the COM model with its init command. Bluetooth changes
 * to where the client connects reset or replace the resolved channel.
 */
#include "bluetooth/transfer/link/client_transports.h"

#include "bluetooth/stack/conversions.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tumoli::bluetooth {
namespace {

// Sets `field` to `value` after the owner agreed, when it really changes.
template <class T, class Check> bool Change(T& field, const T& value, Check check) {
    // Returns false on no change without consulting the owner, so callers skip their side effects
    // too.
    if (field == value) return false;
    check();
    field = value;
    return true;
}

std::string TrimUpper(const std::string& value) {
    size_t begin = 0, end = value.size();
    // Every byte up to and including space counts as blank, so tabs, CR and LF are trimmed as
    // well.
    while (begin < end && static_cast<unsigned char>(value[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(value[end - 1]) <= ' ')
        --end;
    std::string out = value.substr(begin, end - begin);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

constexpr std::array<const char*, 4> kModelCommands = {"", "AT^SQWE=3", "AT+CPROT=0", "AT+MODE=22"};

} // namespace

// ------------------------------------------------------------------ Bluetooth

void TBFBluetoothClientTransport::SetAddress(const std::string& value) {
    // Compares after mapping empty to the no-address text, so setting empty when the address is
    // already unset is no change.
    const std::string address = value.empty() ? kNoAddressText : value;
    if (address == address_) return;
    CheckChange();
    if (!value.empty()) CheckAddressText(value);
    address_ = address;
    resolvedChannel_ = kNoChannel;
}

void TBFBluetoothClientTransport::SetAuthentication(bool value) {
    if (value == authentication_) return;
    CheckChange();
    authentication_ = value;
    // Encryption needs authentication, so turning authentication off also clears encryption.
    if (!value) encryption_ = false;
}

void TBFBluetoothClientTransport::SetEncryption(bool value) {
    if (value == encryption_) return;
    CheckChange();
    encryption_ = value;
    if (value) authentication_ = true;
}

void TBFBluetoothClientTransport::SetPort(uint32_t value) {
    if (value == port_) return;
    CheckChange();
    // An explicit channel becomes the resolved channel at once, so no lookup is needed. kAnyPort
    // has the same value as kNoChannel, so storing it forces a lookup.
    if (value > 30 && value != kAnyPort) throw BFError("Invalid port number.");
    port_ = value;
    resolvedChannel_ = value;
}

void TBFBluetoothClientTransport::SetService(const std::string& value) {
    if (!Change(service_, value, [this] { CheckChange(); })) return;
    const TGUID uuid = UUIDByName(value);
    if (uuid != TGUID{}) serviceUUID_ = uuid;
    resolvedChannel_ = kNoChannel;
}

void TBFBluetoothClientTransport::SetServiceUUID(const TGUID& value) {
    if (SameUUID(value, serviceUUID_)) return;
    CheckChange();
    serviceUUID_ = value;
    const std::string name = UUIDName(value);
    // A UUID without a known name keeps the old service name.
    if (name != "Unknown") service_ = name;
    resolvedChannel_ = kNoChannel;
}

void TBFBluetoothClientTransport::SetRadio(const TBFBluetoothRadio* value) {
    // No equality check here: every call asks the owner, even with the same radio.
    CheckChange();
    if (value)
        radio_ = *value;
    else
        radio_.reset();
}

// ------------------------------------------------------------------- COM port

uint32_t BaudRateBits(TBFBaudRate rate) {
    static constexpr std::array<uint32_t, 15> kBits = {110,   300,   600,    1200,   2400,
                                                       4800,  9600,  14400,  19200,  38400,
                                                       56000, 57600, 115200, 128000, 256000};
    // Out-of-range values clamp to the last entry, e.g. a value of 20 gives 256000.
    return kBits[std::min<size_t>(rate, kBits.size() - 1)];
}

const char* ModelInitCommand(TBFModel model) {
    return kModelCommands[std::min<size_t>(model, kModelCommands.size() - 1)];
}

void TBFCOMPortClientTransport::SetBaudRate(TBFBaudRate value) {
    Change(baudRate_, value, [this] { CheckChange(); });
}
void TBFCOMPortClientTransport::SetByteSize(TBFByteSize value) {
    Change(byteSize_, value, [this] { CheckChange(); });
}
void TBFCOMPortClientTransport::SetParity(TBFParity value) {
    Change(parity_, value, [this] { CheckChange(); });
}
void TBFCOMPortClientTransport::SetStopBits(TBFStopBits value) {
    Change(stopBits_, value, [this] { CheckChange(); });
}
void TBFCOMPortClientTransport::SetHardwareHandshake(TBFHardwareHandshake value) {
    Change(hardwareHandshake_, value, [this] { CheckChange(); });
}
void TBFCOMPortClientTransport::SetSoftwareHandshake(TBFSoftwareHandshake value) {
    Change(softwareHandshake_, value, [this] { CheckChange(); });
}
void TBFCOMPortClientTransport::SetPort(uint8_t value) {
    Change(port_, value, [this] { CheckChange(); });
}

void TBFCOMPortClientTransport::SetModel(TBFModel value) {
    if (!Change(model_, value, [this] { CheckChange(); })) return;
    // The model's command replaces any custom one; dmUnknown stores the empty command.
    initCommand_ = ModelInitCommand(value);
}

void TBFCOMPortClientTransport::SetInitCommand(const std::string& value) {
    // Normalized before the comparison, so " at+cprot=0 " equals a stored "AT+CPROT=0" and counts
    // as no change.
    const std::string command = TrimUpper(value);
    if (!Change(initCommand_, command, [this] { CheckChange(); })) return;
    model_ = dmUnknown;
    // Index 0 is skipped, so an empty or unmatched command leaves dmUnknown; a match with the text
    // at index m sets the model with value m.
    for (size_t m = 1; m < kModelCommands.size(); ++m)
        if (command == kModelCommands[m]) model_ = static_cast<TBFModel>(m);
}

// ----------------------------------------------------------------------- IrDA

void TBFIrDAClientTransport::SetAddress(const std::string& value) {
    const std::string address = value.empty() ? "(00:00:00:00)" : value;
    if (address == address_) return;
    CheckChange();
    if (!value.empty()) {
        static constexpr std::string_view kAllowed = "():0123456789ABCDEFabcdef";
        // Exactly 13 characters, with '(' ':' ':' ':' ')' at positions 0, 3, 6, 9 and 12, and only
        // brackets, colons and hex digits anywhere.
        bool ok = value.size() == 13 && value[0] == '(' && value[3] == ':' && value[6] == ':' &&
                  value[9] == ':' && value[12] == ')';
        for (const char c : value)
            ok = ok && kAllowed.find(c) != std::string_view::npos;
        if (!ok) throw BFError("Invalid IrDA address format.");
    }
    address_ = address;
}

void TBFIrDAClientTransport::SetService(const std::string& value) {
    Change(service_, value, [this] { CheckChange(); });
}

} // namespace tumoli::bluetooth
