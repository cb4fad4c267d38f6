#pragma once
// The settings of each way a client reaches a phone: Bluetooth (address,
// security, RFCOMM channel or service), a serial COM port (line settings,
// phone model and its AT command), IrDA (device address, IAS service).
// Each belongs to one client and refuses to change while that client is
// connected ("Client already connected."). Plain values otherwise: they are
// read by the connect paths when the client opens.

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/stack/radios.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tumoli::bluetooth {

// What a transport asks of the client that owns it.
class TransportOwner {
public:
    virtual ~TransportOwner() = default;
    // Raises "Client already connected." while connected.
    virtual void CheckNotConnected() const = 0;
};

class TBFCustomClientTransport {
public:
    explicit TBFCustomClientTransport(TransportOwner& owner) : owner_(owner) {}
    virtual ~TBFCustomClientTransport() = default;
    TBFCustomClientTransport(const TBFCustomClientTransport&) = delete;
    TBFCustomClientTransport& operator=(const TBFCustomClientTransport&) = delete;

protected:
    // Every setter calls this before it changes a value.
    void CheckChange() const { owner_.CheckNotConnected(); }

private:
    TransportOwner& owner_;
};

inline constexpr uint32_t kAnyPort = 0xFFFFFFFF;
inline constexpr uint32_t kNoChannel = 0xFFFFFFFF;

class TBFBluetoothClientTransport : public TBFCustomClientTransport {
public:
    using TBFCustomClientTransport::TBFCustomClientTransport;

    const std::string& Address() const { return address_; }
    // Empty becomes the all-zero address; anything else must have the address form.
    void SetAddress(const std::string& value);
    bool Authentication() const { return authentication_; }
    // Off also turns Encryption off.
    void SetAuthentication(bool value);
    bool Encryption() const { return encryption_; }
    // On also turns Authentication on.
    void SetEncryption(bool value);
    // RFCOMM channel 0..30, or kAnyPort: find it from the service.
    uint32_t Port() const { return port_; }
    void SetPort(uint32_t value);
    const std::string& Service() const { return service_; }
    // A known service name also sets the service UUID.
    void SetService(const std::string& value);
    const TGUID& ServiceUUID() const { return serviceUUID_; }
    // A known UUID also sets the service name.
    void SetServiceUUID(const TGUID& value);
    // The local radio to use; none: the first radio when the client opens.
    const std::optional<TBFBluetoothRadio>& Radio() const { return radio_; }
    void SetRadio(const TBFBluetoothRadio* value);

    // The channel found by the last lookup, kNoChannel until then; reset by
    // every change of address, port, service or UUID.
    uint32_t ResolvedChannel() const { return resolvedChannel_; }
    void SetResolvedChannel(uint32_t channel) { resolvedChannel_ = channel; }

private:
    std::string address_ = kNoAddressText;
    bool authentication_ = false;
    bool encryption_ = false;
    uint32_t port_ = kAnyPort;
    std::string service_ = "Unknown";
    TGUID serviceUUID_{};
    std::optional<TBFBluetoothRadio> radio_;
    uint32_t resolvedChannel_ = kNoChannel;
};

enum TBFBaudRate : uint8_t {
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
uint32_t BaudRateBits(TBFBaudRate rate);

enum TBFByteSize : uint8_t { bs4, bs5, bs6, bs7, bs8 };
enum TBFParity : uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TBFStopBits : uint8_t { sb1, sb15, sb2 };
enum TBFHardwareHandshake : uint8_t { hhNone, hhRTSCTS };
enum TBFSoftwareHandshake : uint8_t { shNone, shXONXOFF };
enum TBFModel : uint8_t { dmUnknown, dmSiemens, dmSonyEricsson, dmMotorolaC650 };

// The AT command that switches a phone of this model to OBEX; empty for dmUnknown.
const char* ModelInitCommand(TBFModel model);

class TBFCOMPortClientTransport : public TBFCustomClientTransport {
public:
    using TBFCustomClientTransport::TBFCustomClientTransport;

    TBFBaudRate BaudRate() const { return baudRate_; }
    void SetBaudRate(TBFBaudRate value);
    TBFByteSize ByteSize() const { return byteSize_; }
    void SetByteSize(TBFByteSize value);
    TBFParity Parity() const { return parity_; }
    void SetParity(TBFParity value);
    TBFStopBits StopBits() const { return stopBits_; }
    void SetStopBits(TBFStopBits value);
    TBFHardwareHandshake HardwareHandshake() const { return hardwareHandshake_; }
    void SetHardwareHandshake(TBFHardwareHandshake value);
    TBFSoftwareHandshake SoftwareHandshake() const { return softwareHandshake_; }
    void SetSoftwareHandshake(TBFSoftwareHandshake value);
    uint8_t Port() const { return port_; }
    void SetPort(uint8_t value);
    // Setting the model sets its AT command.
    TBFModel Model() const { return model_; }
    void SetModel(TBFModel value);
    // Stored upper-cased and trimmed; the model becomes the one whose command
    // it is, or dmUnknown.
    const std::string& InitCommand() const { return initCommand_; }
    void SetInitCommand(const std::string& value);

private:
    TBFBaudRate baudRate_ = br115200;
    TBFByteSize byteSize_ = bs8;
    TBFParity parity_ = paNone;
    TBFStopBits stopBits_ = sb1;
    TBFHardwareHandshake hardwareHandshake_ = hhNone;
    TBFSoftwareHandshake softwareHandshake_ = shNone;
    uint8_t port_ = 1;
    TBFModel model_ = dmUnknown;
    std::string initCommand_;
};

class TBFIrDAClientTransport : public TBFCustomClientTransport {
public:
    using TBFCustomClientTransport::TBFCustomClientTransport;

    const std::string& Address() const { return address_; }
    // Empty becomes "(00:00:00:00)"; else "(XX:XX:XX:XX)" in hexadecimal
    // digits, or "Invalid IrDA address format." is raised.
    void SetAddress(const std::string& value);
    const std::string& Service() const { return service_; }
    void SetService(const std::string& value);

private:
    std::string address_ = "(00:00:00:00)";
    std::string service_;
};

} // namespace tumoli::bluetooth
