#pragma once
// One interface per stack library, with the calls the layer makes, in the
// shape of the library's entry points (records and byte buffers, result
// codes as the stack gives them). The program gets them from the libraries
// through the loader (dl_stack_provider.h); tests hand in fakes, so every
// rule of the layer runs without a library.
//
// Asynchronous calls keep the pointers they are given until the completion
// has been posted; the caller keeps those cells alive until then.

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/stack/record_bytes.h"
#include "bluetooth/stack/stack_abi.h"
#include "platform/win_types.h"

#include <memory>
#include <string>

namespace tumoli::bluetooth {

using platform::HWND;
using platform::UINT;

class BlueSoleilStack {
public:
    virtual ~BlueSoleilStack() = default;
    virtual bool InitializeLibrary() = 0;
    virtual bool IsBlueSoleilStarted(uint32_t seconds) = 0;
    virtual bool StartBluetooth() = 0;
    virtual bool IsBluetoothReady(uint32_t seconds) = 0;
    virtual void UninitializeLibrary() = 0;
    virtual uint32_t GetLocalDeviceInfo(uint32_t mask, abi::bluesoleil::DeviceInfoEx& info) = 0;
    // buffer holds whole DeviceInfo records; length in: its size, out: used.
    virtual uint32_t InquireDevices(uint8_t mode, uint8_t length, uint32_t& bufferLength,
                                    MutableByteSpan buffer) = 0;
    virtual uint32_t GetRemoteDeviceInfo(uint32_t mask, abi::bluesoleil::DeviceInfoEx& info) = 0;
    virtual uint32_t BrowseServices(const abi::bluesoleil::DeviceInfo& device, bool browseAll,
                                    uint32_t& bufferLength, MutableByteSpan buffer) = 0;
    virtual uint32_t SearchSppExServices(const abi::bluesoleil::DeviceInfo& device,
                                         uint32_t& bufferLength, MutableByteSpan buffer) = 0;
    virtual uint32_t RegisterCallback(uint8_t event, abi::bluesoleil::PinCallback callback) = 0;
    // Serial links: blocks until the link is up or refused; the COM index
    // comes back in the service record.
    virtual uint32_t ConnectSppExService(const abi::bluesoleil::DeviceInfo& device,
                                         abi::bluesoleil::SppExService& service,
                                         uint32_t& connection) = 0;
    virtual uint32_t DisconnectSppExService(uint32_t connection) = 0;
};

class WidCommStack {
public:
    virtual ~WidCommStack() = default;
    virtual void InitDll() = 0;
    virtual void FreeDll() = 0;
    virtual bool IsStackServerUp() = 0;
    virtual bool IsDeviceReady() = 0;
    virtual bool GetLocalDeviceVersionInfo(abi::widcomm::VersionInfo& info) = 0;
    virtual bool GetLocalDeviceName(MutableByteSpan name) = 0; // 248 bytes
    virtual bool Inquiry(abi::widcomm::InquiryBlock& block, bool useCache) = 0;
    virtual bool Discovery(const TBFAddress& address, abi::widcomm::ServiceBlock& block) = 0;
    virtual bool BondQuery(const TBFAddress& address) = 0;
    virtual uint8_t Bond(const TBFAddress& address, const std::string& pin) = 0;
    // Serial links: a virtual COM port associated with the device's service.
    virtual bool CreateComPortAssociation(const TBFAddress& address, const abi::Guid& serviceClass,
                                          const std::string& serviceName, uint32_t security,
                                          uint16_t shortUuid, uint16_t& comPort) = 0;
    virtual bool RemoveComPortAssociation(uint16_t comPort) = 0;
    virtual bool IsRemoteDeviceConnected(const TBFAddress& address) = 0;
};

class ToshibaStack {
public:
    virtual ~ToshibaStack() = default;
    virtual bool OpenApi(HWND window, const std::string& applicationName, int32_t& status) = 0;
    virtual bool CloseApi(int32_t& status) = 0;
    virtual bool ExecBtMng(int32_t& status) = 0;
    virtual bool GetLocalInfo2(abi::toshiba::LocalInfo& info, int32_t& status) = 0;
    virtual bool GetClassOfDevice(uint32_t& classOfDevice, int32_t& status) = 0;
    virtual bool GetLocalDeviceName(MutableByteSpan name, int32_t& status) = 0; // 250 bytes
    // A list of RemoteDevice records freed with MemFree.
    virtual bool GetRemoteDeviceList2(uint32_t& count, uint8_t*& list, int32_t& status) = 0;
    // Asynchronous: list and status are written before `message` is posted.
    virtual bool DiscoverRemoteDevice2(uint8_t** list, int32_t* status, HWND window,
                                       UINT message) = 0;
    virtual void MemFree(void* block) = 0;
    virtual bool MakeServiceSearchPattern2(const abi::toshiba::UuidEntry& entry, uint32_t& length,
                                           uint8_t*& pattern, int32_t& status) = 0;
    virtual bool MakeAttributeIdList2(uint32_t mask, uint32_t& length, uint8_t*& list,
                                      int32_t& status) = 0;
    virtual bool ServiceSearchAttributeSddb2(const TBFAddress& reversed, ByteSpan pattern,
                                             ByteSpan attributes, uint32_t& resultLength,
                                             uint8_t*& result, int32_t& status) = 0;
    virtual bool ConnectSdp(const TBFAddress& reversed, uint32_t* sdpHandle, int32_t* status,
                            HWND window, UINT message) = 0;
    virtual bool ServiceSearchAttribute2(uint32_t sdpHandle, ByteSpan pattern, ByteSpan attributes,
                                         uint32_t* resultLength, uint8_t** result, int32_t* status,
                                         HWND window, UINT message) = 0;
    virtual bool DisconnectSdp(uint32_t sdpHandle, int32_t& status) = 0;
    virtual bool RefreshSddb2(const TBFAddress& reversed, uint8_t** buffer, int32_t* status,
                              HWND window, UINT message) = 0;
    virtual bool AnalyzeServiceAttributeLists2(uint32_t mask, ByteSpan result, uint8_t*& analyzed,
                                               int32_t& status) = 0;
    virtual bool AnalyzeProtocolParameter2(const abi::toshiba::ProtocolEntry& entry,
                                           abi::toshiba::ProtocolParameter& parameter,
                                           int32_t& status) = 0;
    virtual void FreeAnalyzedList(uint8_t* analyzed) = 0;
    // Serial links over virtual COM ports named "COMn".
    virtual void* MemAlloc(uint32_t size, uint32_t flags) = 0;
    // block: a block from MemAlloc; the stack may replace it by a larger one.
    virtual bool GetCommInfoList2(uint8_t*& block, int32_t& status) = 0;
    virtual bool CreateComm(const std::string& portName, int32_t& status) = 0;
    virtual bool DestroyComm(const std::string& portName, int32_t& status) = 0;
    // Asynchronous: connected and status are written, then `message` is
    // posted to window with lParam = event; both outputs must live until
    // then or until the port is disconnected or destroyed.
    virtual bool ConnectComm2(const std::string& portName, const TBFAddress& reversed,
                              uint8_t channel, uint32_t mode, uint8_t* connected, uint32_t security,
                              int32_t* status, HWND window, UINT message, void* event) = 0;
    virtual bool DisconnectComm(const std::string& portName, int32_t& status) = 0;
};

class MsBluetoothStack {
public:
    virtual ~MsBluetoothStack() = default;
    // The search handle, or nullptr when there is no radio.
    virtual void* FindFirstRadio(const abi::ms::FindRadioParams& params, int64_t& radio) = 0;
    virtual bool FindNextRadio(void* find, int64_t& radio) = 0;
    virtual void FindRadioClose(void* find) = 0;
    virtual void CloseRadio(int64_t radio) = 0;
    virtual uint32_t GetRadioInfo(int64_t radio, abi::ms::RadioInfo& info) = 0;
    virtual uint32_t GetDeviceInfo(int64_t radio, abi::ms::DeviceInfo& info) = 0;
    virtual uint32_t RegisterForAuthentication(const abi::ms::DeviceInfo& device,
                                               void*& registration, abi::ms::AuthCallback callback,
                                               void* param) = 0;
    virtual bool UnregisterAuthentication(void* registration) = 0;
    virtual uint32_t SendAuthenticationResponse(int64_t radio, const abi::ms::DeviceInfo& device,
                                                const char16_t* pin) = 0;
    // Within the authentication callback: the device asks for the passkey
    // it shows, not for a PIN (abi::KestPasskeyRequestFn).
    virtual bool AskingForPasskey() { return false; }
    // Within the authentication callback: the number the device asks to
    // confirm, or -1 (abi::KestConfirmRequestFn).
    virtual int32_t ConfirmingNumber() { return -1; }
};

class WinsockStack {
public:
    virtual ~WinsockStack() = default;
    // Every name of the Winsock list and the start and clean-up calls resolved.
    virtual bool Complete() const = 0;
    virtual bool CanStart() const = 0;
    virtual bool CanProbeIrDA() const = 0;
    virtual int32_t Startup(uint16_t version, MutableByteSpan data) = 0;
    virtual int32_t Cleanup() = 0;
    virtual abi::ws::SOCKET Socket(int32_t family, int32_t type, int32_t protocol) = 0;
    virtual int32_t CloseSocket(abi::ws::SOCKET s) = 0;
    virtual int32_t GetSockOpt(abi::ws::SOCKET s, int32_t level, int32_t name,
                               MutableByteSpan value, int32_t& length) = 0;
    virtual int32_t LookupServiceBegin(const abi::ws::QuerySet& restrictions, uint32_t flags,
                                       void*& lookup) = 0;
    // buffer receives a QuerySet and what it points to; bufferLength in: the
    // buffer's size, out (on a buffer too small): the size needed.
    virtual int32_t LookupServiceNext(void* lookup, uint32_t flags, uint32_t& bufferLength,
                                      MutableByteSpan buffer) = 0;
    virtual int32_t LookupServiceEnd(void* lookup) = 0;
    virtual int32_t AddressToString(ByteSpan address, MutableByteSpan text,
                                    uint32_t& textLength) = 0;
    // RFCOMM sockets. Results as Winsock gives them; LastError for the
    // calling thread's error.
    virtual int32_t SetSockOpt(abi::ws::SOCKET s, int32_t level, int32_t name, int32_t value) = 0;
    virtual int32_t StringToAddress(const std::string& text, int32_t family,
                                    abi::ws::SockAddrBth& address) = 0;
    virtual int32_t Connect(abi::ws::SOCKET s, const abi::ws::SockAddrBth& address) = 0;
    virtual int32_t Send(abi::ws::SOCKET s, const char* data, int32_t length) = 0;
    virtual int32_t Recv(abi::ws::SOCKET s, char* data, int32_t length) = 0;
    virtual abi::ws::WSAEVENT CreateEvent() = 0;
    virtual bool CloseEvent(abi::ws::WSAEVENT event) = 0;
    virtual int32_t EventSelect(abi::ws::SOCKET s, abi::ws::WSAEVENT event, int32_t events) = 0;
    virtual int32_t EnumNetworkEvents(abi::ws::SOCKET s, abi::ws::WSAEVENT event,
                                      abi::ws::NetworkEvents& events) = 0;
    virtual int32_t LastError() = 0;
};

class RapiStack {
public:
    virtual ~RapiStack() = default;
    virtual void Uninit() = 0;
};

// Where the stacks come from. Each Open gives nothing when the library is
// missing or lacks one of its entry points (the library is then released).
// Destroying what an Open gave releases the library.
class StackProvider {
public:
    virtual ~StackProvider() = default;
    virtual std::unique_ptr<WinsockStack> OpenWinsock() = 0;
    virtual std::unique_ptr<RapiStack> OpenRapi() = 0;
    virtual std::unique_ptr<BlueSoleilStack> OpenBlueSoleil() = 0;
    // The WidComm stack's own library loads (it is released again at once).
    virtual bool WidCommInstalled() = 0;
    virtual std::unique_ptr<WidCommStack> OpenWidComm() = 0;
    virtual std::unique_ptr<ToshibaStack> OpenToshiba() = 0;
    virtual std::unique_ptr<MsBluetoothStack> OpenMsBluetooth() = 0;
};

} // namespace tumoli::bluetooth
