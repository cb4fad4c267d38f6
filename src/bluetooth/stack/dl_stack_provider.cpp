/*
 * Loads each Bluetooth stack's library from the provider's folders and wraps it in a class that
 * implements the matching stack interface by forwarding every call to a function pointer resolved
 * from that library. OpenComplete, used for the RAPI, BlueSoleil, WidComm and Toshiba stacks,
 * returns a library only when every name in its list resolves, and then runs Attach. Attach gives
 * the library the host struct carrying PostToWindow and the options. Each wrapper owns its library
 * through lib_ and resolves its entry points in default member initializers, so the wrapper's
 * pointers are valid exactly as long as the wrapper lives. Winsock is opened without a name check;
 * callers ask DlWinsock what it can do. Microsoft Bluetooth tries several library names and keeps
 * the first one that loads.
 */
#include "bluetooth/stack/dl_stack_provider.h"

#include "bluetooth/stack/stack_entry_points.h"
#include "platform/dynamic_library.h"
#include "platform/message_loop.h"
#include "platform/socket_errors.h"

#include <cstring>
#include <unistd.h>

namespace tumoli::bluetooth {

using platform::DynamicLibrary;
using Library = std::unique_ptr<DynamicLibrary>;

namespace {

// Adapts platform::PostMessage to the integer signature of the host ABI. The 64-bit parameters are
// cast to the platform's WPARAM and LPARAM, and the boolean result becomes 1 or 0. Libraries
// receive this function through Attach.
int32_t PostToWindow(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return platform::PostMessage(window, message, static_cast<platform::WPARAM>(wParam),
                                 static_cast<platform::LPARAM>(lParam))
               ? 1
               : 0;
}

// The host hook is optional: a library that does not export kStackAttachName is used without it,
// and loading still succeeds.
void Attach(const DynamicLibrary& lib, uint32_t options) {
    // Symbol returns null for a missing name, which is what makes this if-with-initializer skip
    // the call.
    if (auto attach = reinterpret_cast<abi::KestStackAttachFn>(lib.Symbol(abi::kStackAttachName))) {
        // The struct starts with its own size. It is a local, so the pointer handed to attach is
        // valid only until attach returns.
        const abi::KestStackHost host{sizeof(abi::KestStackHost), &PostToWindow, options};
        attach(&host);
    }
}

// Gives all-or-nothing loading: the wrappers call their pointers without null checks, so a library
// is returned only after every name in names has resolved. A library that fails the check is
// dropped with its unique_ptr and never receives the host hook.
template <class Names>
Library OpenComplete(std::string_view name, const Names& names,
                     const std::vector<std::string>& folders, uint32_t options) {
    auto lib = DynamicLibrary::Load(name, folders, platform::Unloading::Never);
    if (!lib) return nullptr;
    for (const char* n : names)
        if (!lib->Symbol(n)) return nullptr;
    // Attach runs only after the name check has passed, so a rejected library never sees the host
    // struct.
    Attach(*lib, options);
    return lib;
}

// Casts the raw symbol address to the typed function pointer Fn. A missing symbol stays a null
// pointer, which the wrappers that test their pointers rely on.
template <class Fn> Fn Entry(const DynamicLibrary& lib, const char* name) {
    return reinterpret_cast<Fn>(lib.Symbol(name));
}

// ------------------------------------------------------------------ stacks

class DlBlueSoleil : public BlueSoleilStack {
public:
    // Only lib_ is set here. The entry-point fields then run their default initializers in
    // declaration order, after lib_ already holds the library.
    explicit DlBlueSoleil(Library lib) : lib_(std::move(lib)) {}
    bool InitializeLibrary() override { return init_(); }
    bool IsBlueSoleilStarted(uint32_t s) override { return started_(s); }
    bool StartBluetooth() override { return start_(); }
    bool IsBluetoothReady(uint32_t s) override { return ready_(s); }
    void UninitializeLibrary() override { uninit_(); }
    uint32_t GetLocalDeviceInfo(uint32_t mask, abi::bluesoleil::DeviceInfoEx& info) override {
        return local_(mask, &info);
    }
    uint32_t InquireDevices(uint8_t mode, uint8_t length, uint32_t& bufferLength,
                            MutableByteSpan buffer) override {
        // bufferLength goes through by address so the library can read it and write it back. The
        // caller's bytes are handed over as an array of DeviceInfo records.
        return inquire_(mode, length, &bufferLength,
                        reinterpret_cast<abi::bluesoleil::DeviceInfo*>(buffer.data()));
    }
    uint32_t GetRemoteDeviceInfo(uint32_t mask, abi::bluesoleil::DeviceInfoEx& info) override {
        return remote_(mask, &info);
    }
    uint32_t BrowseServices(const abi::bluesoleil::DeviceInfo& device, bool all,
                            uint32_t& bufferLength, MutableByteSpan buffer) override {
        // The bool is turned into the integer flag 1 or 0 that the library signature takes.
        return browse_(&device, all ? 1 : 0, &bufferLength,
                       reinterpret_cast<abi::bluesoleil::ServiceInfo*>(buffer.data()));
    }
    uint32_t SearchSppExServices(const abi::bluesoleil::DeviceInfo& device, uint32_t& bufferLength,
                                 MutableByteSpan buffer) override {
        return search_(&device, &bufferLength,
                       reinterpret_cast<abi::bluesoleil::SppExService*>(buffer.data()));
    }
    uint32_t RegisterCallback(uint8_t event, abi::bluesoleil::PinCallback callback) override {
        return register_(event, callback);
    }
    uint32_t ConnectSppExService(const abi::bluesoleil::DeviceInfo& device,
                                 abi::bluesoleil::SppExService& service,
                                 uint32_t& connection) override {
        // The library fills connection through its address. That value is what
        // DisconnectSppExService takes later.
        return connectSpp_(&device, &service, &connection);
    }
    uint32_t DisconnectSppExService(uint32_t connection) override {
        return disconnectSpp_(connection);
    }

private:
    // Must stay the first data member: every field below dereferences it in its initializer. If it
    // were moved later, those initializers would read an empty pointer.
    Library lib_;
    abi::bluesoleil::InitializeLibraryFn init_ =
        Entry<decltype(init_)>(*lib_, "BT_InitializeLibrary");
    abi::bluesoleil::IsBlueSoleilStartedFn started_ =
        Entry<decltype(started_)>(*lib_, "BT_IsBlueSoleilStarted");
    abi::bluesoleil::StartBluetoothFn start_ = Entry<decltype(start_)>(*lib_, "BT_StartBluetooth");
    abi::bluesoleil::IsBluetoothReadyFn ready_ =
        Entry<decltype(ready_)>(*lib_, "BT_IsBluetoothReady");
    abi::bluesoleil::UninitializeLibraryFn uninit_ =
        Entry<decltype(uninit_)>(*lib_, "BT_UninitializeLibrary");
    abi::bluesoleil::GetLocalDeviceInfoFn local_ =
        Entry<decltype(local_)>(*lib_, "BT_GetLocalDeviceInfo");
    abi::bluesoleil::InquireDevicesFn inquire_ =
        Entry<decltype(inquire_)>(*lib_, "BT_InquireDevices");
    abi::bluesoleil::GetRemoteDeviceInfoFn remote_ =
        Entry<decltype(remote_)>(*lib_, "BT_GetRemoteDeviceInfo");
    abi::bluesoleil::BrowseServicesFn browse_ =
        Entry<decltype(browse_)>(*lib_, "BT_BrowseServices");
    abi::bluesoleil::SearchSppExServicesFn search_ =
        Entry<decltype(search_)>(*lib_, "BT_SearchSPPExServices");
    abi::bluesoleil::RegisterCallbackFn register_ =
        Entry<decltype(register_)>(*lib_, "BT_RegisterCallback");
    abi::bluesoleil::ConnectSppExServiceFn connectSpp_ =
        Entry<decltype(connectSpp_)>(*lib_, "BT_ConnectSPPExService");
    abi::bluesoleil::DisconnectSppExServiceFn disconnectSpp_ =
        Entry<decltype(disconnectSpp_)>(*lib_, "BT_DisconnectSPPExService");
};

class DlWidComm : public WidCommStack {
public:
    // Same layout rule as DlBlueSoleil: lib_ comes first so the entry-point initializers below can
    // dereference it.
    explicit DlWidComm(Library lib) : lib_(std::move(lib)) {}
    void InitDll() override { init_(); }
    void FreeDll() override { free_(); }
    bool IsStackServerUp() override { return up_(); }
    bool IsDeviceReady() override { return ready_(); }
    bool GetLocalDeviceVersionInfo(abi::widcomm::VersionInfo& info) override {
        return version_(&info);
    }
    bool GetLocalDeviceName(MutableByteSpan name) override {
        // A span shorter than kLocalNameSize gives false. Because of && short-circuiting, name_ is
        // then never called, so the library never writes past the caller's buffer.
        return name.size() >= abi::widcomm::kLocalNameSize &&
               name_(reinterpret_cast<char*>(name.data()));
    }
    bool Inquiry(abi::widcomm::InquiryBlock& block, bool useCache) override {
        // useCache is encoded as all bits set (~0) or 0, not as 1 or 0.
        return inquiry_(&block, useCache ? ~0 : 0);
    }
    bool Discovery(const TBFAddress& a, abi::widcomm::ServiceBlock& block) override {
        // The third argument is always 0 here.
        return discovery_(a.data(), &block, 0);
    }
    bool BondQuery(const TBFAddress& a) override { return bondQuery_(a.data()); }
    uint8_t Bond(const TBFAddress& a, const std::string& pin) override {
        // The pointer from c_str() is valid only while pin is alive, that is, for the duration of
        // this call.
        return bond_(a.data(), pin.c_str());
    }
    bool CreateComPortAssociation(const TBFAddress& a, const abi::Guid& serviceClass,
                                  const std::string& name, uint32_t security, uint16_t shortUuid,
                                  uint16_t& comPort) override {
        uint32_t words[4];
        // sizeof words is 16, so the first 16 bytes of serviceClass are copied unchanged. Each
        // word therefore holds those bytes read in host byte order.
        std::memcpy(words, &serviceClass, sizeof words); // the GUID's memory layout
        return associate_(a.data(), words, name.c_str(), security, shortUuid, &comPort);
    }
    bool RemoveComPortAssociation(uint16_t comPort) override { return dissociate_(comPort); }
    bool IsRemoteDeviceConnected(const TBFAddress& a) override { return connected_(a.data()); }

private:
    Library lib_;
    abi::widcomm::InitDllFn init_ = Entry<decltype(init_)>(*lib_, "WD_InitDLL");
    abi::widcomm::FreeDllFn free_ = Entry<decltype(free_)>(*lib_, "WD_FreeDLL");
    abi::widcomm::IsStackServerUpFn up_ = Entry<decltype(up_)>(*lib_, "WD_IsStackServerUp");
    abi::widcomm::IsDeviceReadyFn ready_ = Entry<decltype(ready_)>(*lib_, "WD_IsDeviceReady");
    abi::widcomm::GetLocalDeviceVersionInfoFn version_ =
        Entry<decltype(version_)>(*lib_, "WD_GetLocalDeviceVersionInfo");
    abi::widcomm::GetLocalDeviceNameFn name_ =
        Entry<decltype(name_)>(*lib_, "WD_GetLocalDeviceName");
    abi::widcomm::InquiryFn inquiry_ = Entry<decltype(inquiry_)>(*lib_, "WD_Inquiry");
    abi::widcomm::DiscoveryFn discovery_ = Entry<decltype(discovery_)>(*lib_, "WD_Discovery");
    abi::widcomm::BondQueryFn bondQuery_ = Entry<decltype(bondQuery_)>(*lib_, "WD_BondQuery");
    abi::widcomm::BondFn bond_ = Entry<decltype(bond_)>(*lib_, "WD_Bond");
    abi::widcomm::CreateComPortAssociationFn associate_ =
        Entry<decltype(associate_)>(*lib_, "WD_CreateCOMPortAssociation");
    abi::widcomm::RemoveComPortAssociationFn dissociate_ =
        Entry<decltype(dissociate_)>(*lib_, "WD_RemoveCOMPortAssociation");
    abi::widcomm::IsRemoteDeviceConnectedFn connected_ =
        Entry<decltype(connected_)>(*lib_, "WD_IsRemoteDeviceConnected");
};

class DlToshiba : public ToshibaStack {
public:
    // lib_ is declared first, as in the other wrappers, so each entry-point initializer can use
    // it.
    explicit DlToshiba(Library lib) : lib_(std::move(lib)) {}
    bool OpenApi(HWND w, const std::string& name, int32_t& status) override {
        return open_(w, name.c_str(), &status);
    }
    bool CloseApi(int32_t& status) override { return close_(&status); }
    bool ExecBtMng(int32_t& status) override { return exec_(&status); }
    bool GetLocalInfo2(abi::toshiba::LocalInfo& info, int32_t& status) override {
        return local_(&info, &status);
    }
    bool GetClassOfDevice(uint32_t& cod, int32_t& status) override { return cod_(&cod, &status); }
    bool GetLocalDeviceName(MutableByteSpan name, int32_t& status) override {
        // Uses the same guard as the WidComm name call: a span shorter than kLocalNameSize gives
        // false, and name_ is not called.
        return name.size() >= abi::toshiba::kLocalNameSize &&
               name_(reinterpret_cast<char*>(name.data()), &status);
    }
    bool GetRemoteDeviceList2(uint32_t& count, uint8_t*& list, int32_t& status) override {
        // The first three arguments are fixed at 0. count and list are filled through their
        // addresses.
        return list_(0, 0, 0, &count, &list, &status);
    }
    bool DiscoverRemoteDevice2(uint8_t** list, int32_t* status, HWND w, UINT m) override {
        // Unlike the reference-taking methods, this passes the caller's raw pointers on unchanged,
        // along with the window and message. The second and last arguments are fixed at 0.
        return discover_(list, 0, status, w, m, 0);
    }
    void MemFree(void* block) override { memFree_(block); }
    bool MakeServiceSearchPattern2(const abi::toshiba::UuidEntry& e, uint32_t& length,
                                   uint8_t*& pattern, int32_t& status) override {
        // The count 1 goes with the address of the single entry e.
        return pattern_(1, &e, &length, &pattern, &status);
    }
    bool MakeAttributeIdList2(uint32_t mask, uint32_t& length, uint8_t*& list,
                              int32_t& status) override {
        return attrs_(mask, &length, &list, &status);
    }
    bool ServiceSearchAttributeSddb2(const TBFAddress& a, ByteSpan p, ByteSpan at,
                                     uint32_t& resultLength, uint8_t*& result,
                                     int32_t& status) override {
        // Each span is passed as a length and pointer pair, with its size cast to uint32_t.
        // resultLength and result are filled through their addresses.
        return sddb_(a.data(), static_cast<uint32_t>(p.size()), p.data(),
                     static_cast<uint32_t>(at.size()), at.data(), &resultLength, &result, &status);
    }
    bool ConnectSdp(const TBFAddress& a, uint32_t* handle, int32_t* status, HWND w,
                    UINT m) override {
        // The caller's handle and status pointers are forwarded as given, and the last argument is
        // 0.
        return connect_(a.data(), handle, status, w, m, 0);
    }
    bool ServiceSearchAttribute2(uint32_t handle, ByteSpan p, ByteSpan at, uint32_t* resultLength,
                                 uint8_t** result, int32_t* status, HWND w, UINT m) override {
        // Takes the same pattern and attribute pairs as the SDDB search, but identifies the target
        // by handle and ends with a window, a message and 0.
        return search_(handle, static_cast<uint32_t>(p.size()), p.data(),
                       static_cast<uint32_t>(at.size()), at.data(), resultLength, result, status, w,
                       m, 0);
    }
    bool DisconnectSdp(uint32_t handle, int32_t& status) override {
        return disconnect_(handle, &status);
    }
    bool RefreshSddb2(const TBFAddress& a, uint8_t** buffer, int32_t* status, HWND w,
                      UINT m) override {
        // The first and last arguments are fixed at 0, and the address's bytes go in between.
        return refresh_(0, a.data(), buffer, status, w, m, 0);
    }
    bool AnalyzeServiceAttributeLists2(uint32_t mask, ByteSpan result, uint8_t*& analyzed,
                                       int32_t& status) override {
        return analyze_(mask, static_cast<uint32_t>(result.size()), result.data(), &analyzed,
                        &status);
    }
    bool AnalyzeProtocolParameter2(const abi::toshiba::ProtocolEntry& e,
                                   abi::toshiba::ProtocolParameter& p, int32_t& status) override {
        return protocol_(&e, &p, &status);
    }
    void FreeAnalyzedList(uint8_t* analyzed) override { freeAnalyzed_(analyzed); }
    void* MemAlloc(uint32_t size, uint32_t flags) override { return memAlloc_(size, flags); }
    bool GetCommInfoList2(uint8_t*& block, int32_t& status) override {
        return commList_(&block, &status);
    }
    bool CreateComm(const std::string& port, int32_t& status) override {
        // Both middle arguments are 0. Only the port name and the status reach the library from
        // the caller.
        return createComm_(port.c_str(), 0, 0, &status);
    }
    bool DestroyComm(const std::string& port, int32_t& status) override {
        return destroyComm_(port.c_str(), &status);
    }
    bool ConnectComm2(const std::string& port, const TBFAddress& reversed, uint8_t channel,
                      uint32_t mode, uint8_t* connected, uint32_t security, int32_t* status, HWND w,
                      UINT m, void* event) override {
        // The reversed address's bytes are passed exactly as given; no byte reordering happens
        // here. event and connected are forwarded untouched.
        return connectComm_(port.c_str(), reversed.data(), channel, mode, connected, security,
                            status, w, m, event);
    }
    bool DisconnectComm(const std::string& port, int32_t& status) override {
        return disconnectComm_(port.c_str(), &status);
    }

private:
    Library lib_;
    abi::toshiba::OpenApiFn open_ = Entry<decltype(open_)>(*lib_, "BtOpenAPI");
    abi::toshiba::CloseApiFn close_ = Entry<decltype(close_)>(*lib_, "BtCloseAPI");
    abi::toshiba::ExecBtMngFn exec_ = Entry<decltype(exec_)>(*lib_, "BtExecBtMng");
    abi::toshiba::GetLocalInfo2Fn local_ = Entry<decltype(local_)>(*lib_, "BtGetLocalInfo2");
    abi::toshiba::GetClassOfDeviceFn cod_ = Entry<decltype(cod_)>(*lib_, "BtGetClassOfDevice");
    abi::toshiba::GetLocalDeviceNameFn name_ =
        Entry<decltype(name_)>(*lib_, "BtGetLocalDeviceName");
    abi::toshiba::GetRemoteDeviceList2Fn list_ =
        Entry<decltype(list_)>(*lib_, "BtGetRemoteDeviceList2");
    abi::toshiba::DiscoverRemoteDevice2Fn discover_ =
        Entry<decltype(discover_)>(*lib_, "BtDiscoverRemoteDevice2");
    abi::toshiba::MemFreeFn memFree_ = Entry<decltype(memFree_)>(*lib_, "BtMemFree");
    abi::toshiba::MakeServiceSearchPattern2Fn pattern_ =
        Entry<decltype(pattern_)>(*lib_, "BtMakeServiceSearchPattern2");
    abi::toshiba::MakeAttributeIdList2Fn attrs_ =
        Entry<decltype(attrs_)>(*lib_, "BtMakeAttributeIDList2");
    abi::toshiba::ServiceSearchAttributeSddb2Fn sddb_ =
        Entry<decltype(sddb_)>(*lib_, "BtServiceSearchAttributeSDDB2");
    abi::toshiba::ConnectSdpFn connect_ = Entry<decltype(connect_)>(*lib_, "BtConnectSDP");
    abi::toshiba::ServiceSearchAttribute2Fn search_ =
        Entry<decltype(search_)>(*lib_, "BtServiceSearchAttribute2");
    abi::toshiba::DisconnectSdpFn disconnect_ =
        Entry<decltype(disconnect_)>(*lib_, "BtDisconnectSDP");
    abi::toshiba::RefreshSddb2Fn refresh_ = Entry<decltype(refresh_)>(*lib_, "BtRefreshSDDB2");
    abi::toshiba::AnalyzeServiceAttributeLists2Fn analyze_ =
        Entry<decltype(analyze_)>(*lib_, "BtAnalyzeServiceAttributeLists2");
    abi::toshiba::AnalyzeProtocolParameter2Fn protocol_ =
        Entry<decltype(protocol_)>(*lib_, "BtAnalyzeProtocolParameter2");
    abi::toshiba::FreeAnalyzedAttrList2Fn freeAnalyzed_ =
        Entry<decltype(freeAnalyzed_)>(*lib_, "BtFreePBTANALYZEDATTRLIST2");
    abi::toshiba::MemAllocFn memAlloc_ = Entry<decltype(memAlloc_)>(*lib_, "BtMemAlloc");
    abi::toshiba::GetCommInfoList2Fn commList_ =
        Entry<decltype(commList_)>(*lib_, "BtGetCOMMInfoList2");
    abi::toshiba::CreateCommFn createComm_ = Entry<decltype(createComm_)>(*lib_, "BtCreateCOMM");
    abi::toshiba::DestroyCommFn destroyComm_ =
        Entry<decltype(destroyComm_)>(*lib_, "BtDestroyCOMM");
    abi::toshiba::ConnectComm2Fn connectComm_ =
        Entry<decltype(connectComm_)>(*lib_, "BtConnectCOMM2");
    abi::toshiba::DisconnectCommFn disconnectComm_ =
        Entry<decltype(disconnectComm_)>(*lib_, "BtDisconnectCOMM");
};

class DlMsBluetooth : public MsBluetoothStack {
public:
    // lib_ is set before the entry-point fields resolve, for the same declaration-order reason as
    // the other wrappers.
    explicit DlMsBluetooth(Library lib) : lib_(std::move(lib)) {}
    void* FindFirstRadio(const abi::ms::FindRadioParams& p, int64_t& radio) override {
        return first_(&p, &radio);
    }
    bool FindNextRadio(void* find, int64_t& radio) override { return next_(find, &radio); }
    void FindRadioClose(void* find) override { close_(find); }
    void CloseRadio(int64_t radio) override {
        // The radio value is treated as a file descriptor and closed with POSIX close. Negative
        // values, such as -1, are skipped.
        if (radio >= 0) ::close(static_cast<int>(radio));
    }
    uint32_t GetRadioInfo(int64_t radio, abi::ms::RadioInfo& info) override {
        return radioInfo_(radio, &info);
    }
    uint32_t GetDeviceInfo(int64_t radio, abi::ms::DeviceInfo& info) override {
        return deviceInfo_(radio, &info);
    }
    uint32_t RegisterForAuthentication(const abi::ms::DeviceInfo& d, void*& registration,
                                       abi::ms::AuthCallback cb, void* param) override {
        return register_(&d, &registration, cb, param);
    }
    bool UnregisterAuthentication(void* registration) override { return unregister_(registration); }
    uint32_t SendAuthenticationResponse(int64_t radio, const abi::ms::DeviceInfo& d,
                                        const char16_t* pin) override {
        return respond_(radio, &d, pin);
    }
    // Also works when the library lacks this entry: an unresolved passkey_ gives false, and any
    // nonzero result gives true.
    bool AskingForPasskey() override { return passkey_ && passkey_() != 0; }
    // -1 is what the caller gets when confirm_ did not resolve.
    int32_t ConfirmingNumber() override { return confirm_ ? confirm_() : -1; }

private:
    Library lib_;
    abi::ms::FindFirstRadioFn first_ = Entry<decltype(first_)>(*lib_, "BluetoothFindFirstRadio");
    abi::ms::FindNextRadioFn next_ = Entry<decltype(next_)>(*lib_, "BluetoothFindNextRadio");
    abi::ms::FindRadioCloseFn close_ = Entry<decltype(close_)>(*lib_, "BluetoothFindRadioClose");
    abi::ms::GetRadioInfoFn radioInfo_ =
        Entry<decltype(radioInfo_)>(*lib_, "BluetoothGetRadioInfo");
    abi::ms::GetDeviceInfoFn deviceInfo_ =
        Entry<decltype(deviceInfo_)>(*lib_, "BluetoothGetDeviceInfo");
    abi::ms::RegisterForAuthenticationFn register_ =
        Entry<decltype(register_)>(*lib_, "BluetoothRegisterForAuthentication");
    abi::ms::UnregisterAuthenticationFn unregister_ =
        Entry<decltype(unregister_)>(*lib_, "BluetoothUnregisterAuthentication");
    abi::ms::SendAuthenticationResponseFn respond_ =
        Entry<decltype(respond_)>(*lib_, "BluetoothSendAuthenticationResponse");
    abi::KestPasskeyRequestFn passkey_ = Entry<decltype(passkey_)>(*lib_, abi::kPasskeyRequestName);
    abi::KestConfirmRequestFn confirm_ = Entry<decltype(confirm_)>(*lib_, abi::kConfirmRequestName);
};

class DlWinsock : public WinsockStack {
public:
    // The constructor body runs after every default member initializer, so startup_ and cleanup_
    // are already resolved here. complete_ stays true only if both resolved and each name in
    // kWinsockNames also resolves. A library that exports startup and cleanup but misses one
    // listed name gives Complete() false while CanStart() stays true.
    explicit DlWinsock(Library lib) : lib_(std::move(lib)) {
        complete_ = startup_ && cleanup_;
        for (const char* n : abi::kWinsockNames)
            complete_ = complete_ && lib_->Symbol(n);
    }
    bool Complete() const override { return complete_; }
    bool CanStart() const override { return startup_ && cleanup_; }
    // Reports whether only the three calls needed to create, query and close a socket resolved,
    // independent of Complete().
    bool CanProbeIrDA() const override { return socket_ && getsockopt_ && closesocket_; }
    int32_t Startup(uint16_t version, MutableByteSpan data) override {
        // A data span shorter than kWsaDataSize returns -1 without calling the library.
        return data.size() >= abi::ws::kWsaDataSize ? startup_(version, data.data()) : -1;
    }
    int32_t Cleanup() override { return cleanup_(); }
    abi::ws::SOCKET Socket(int32_t f, int32_t t, int32_t p) override { return socket_(f, t, p); }
    int32_t CloseSocket(abi::ws::SOCKET s) override { return closesocket_(s); }
    int32_t GetSockOpt(abi::ws::SOCKET s, int32_t level, int32_t name, MutableByteSpan value,
                       int32_t& length) override {
        // length is in/out and must lie between 0 and value.size(). For example, a length of 8
        // with a 4-byte span returns -1 before the library is reached.
        if (length < 0 || static_cast<size_t>(length) > value.size()) return -1;
        return getsockopt_(s, level, name, reinterpret_cast<char*>(value.data()), &length);
    }
    int32_t LookupServiceBegin(const abi::ws::QuerySet& q, uint32_t flags, void*& lookup) override {
        return begin_(&q, flags, &lookup);
    }
    int32_t LookupServiceNext(void* lookup, uint32_t flags, uint32_t& bufferLength,
                              MutableByteSpan buffer) override {
        // The same bound applies: a bufferLength larger than the span returns -1. Otherwise the
        // span's bytes are handed over as a QuerySet and bufferLength is updated through its
        // address.
        if (bufferLength > buffer.size()) return -1;
        return next_(lookup, flags, &bufferLength,
                     reinterpret_cast<abi::ws::QuerySet*>(buffer.data()));
    }
    int32_t LookupServiceEnd(void* lookup) override { return end_(lookup); }
    int32_t AddressToString(ByteSpan address, MutableByteSpan text, uint32_t& length) override {
        // length must fit inside text, or -1 is returned. The address is passed as a pointer and
        // size pair, with a null protocol-info argument.
        if (length > text.size()) return -1;
        return toString_(address.data(), static_cast<uint32_t>(address.size()), nullptr,
                         reinterpret_cast<char*>(text.data()), &length);
    }
    int32_t SetSockOpt(abi::ws::SOCKET s, int32_t level, int32_t name, int32_t value) override {
        // The int is passed by address with sizeof value, 4 bytes, as its option length.
        return setsockopt_(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
    }
    int32_t StringToAddress(const std::string& text, int32_t family,
                            abi::ws::SockAddrBth& address) override {
        // length is an in/out argument that starts at the size of address. Whatever the library
        // writes back is discarded.
        int32_t length = sizeof address;
        return toAddress_(text.c_str(), family, nullptr, &address, &length);
    }
    int32_t Connect(abi::ws::SOCKET s, const abi::ws::SockAddrBth& address) override {
        return connect_(s, &address, sizeof address);
    }
    int32_t Send(abi::ws::SOCKET s, const char* data, int32_t length) override {
        // The flags argument is always 0, for recv as well.
        return send_(s, data, length, 0);
    }
    int32_t Recv(abi::ws::SOCKET s, char* data, int32_t length) override {
        return recv_(s, data, length, 0);
    }
    abi::ws::WSAEVENT CreateEvent() override { return createEvent_(); }
    bool CloseEvent(abi::ws::WSAEVENT event) override { return closeEvent_(event); }
    int32_t EventSelect(abi::ws::SOCKET s, abi::ws::WSAEVENT event, int32_t events) override {
        return select_(s, event, events);
    }
    int32_t EnumNetworkEvents(abi::ws::SOCKET s, abi::ws::WSAEVENT event,
                              abi::ws::NetworkEvents& events) override {
        return enumerate_(s, event, &events);
    }
    // Without the system's call the failure has no number: an invalid argument.
    int32_t LastError() override { return lastError_ ? lastError_() : platform::WSAEINVAL; }

private:
    Library lib_;
    // Set in the constructor body; the false default holds only until that body runs.
    bool complete_ = false;
    abi::ws::StartupFn startup_ = Entry<decltype(startup_)>(*lib_, "WSAStartup");
    abi::ws::CleanupFn cleanup_ = Entry<decltype(cleanup_)>(*lib_, "WSACleanup");
    abi::ws::SocketFn socket_ = Entry<decltype(socket_)>(*lib_, "socket");
    abi::ws::CloseSocketFn closesocket_ = Entry<decltype(closesocket_)>(*lib_, "closesocket");
    abi::ws::GetSockOptFn getsockopt_ = Entry<decltype(getsockopt_)>(*lib_, "getsockopt");
    abi::ws::LookupServiceBeginFn begin_ = Entry<decltype(begin_)>(*lib_, "WSALookupServiceBeginA");
    abi::ws::LookupServiceNextFn next_ = Entry<decltype(next_)>(*lib_, "WSALookupServiceNextA");
    abi::ws::LookupServiceEndFn end_ = Entry<decltype(end_)>(*lib_, "WSALookupServiceEnd");
    abi::ws::AddressToStringFn toString_ = Entry<decltype(toString_)>(*lib_, "WSAAddressToStringA");
    abi::ws::SetSockOptFn setsockopt_ = Entry<decltype(setsockopt_)>(*lib_, "setsockopt");
    abi::ws::StringToAddressFn toAddress_ =
        Entry<decltype(toAddress_)>(*lib_, "WSAStringToAddressA");
    abi::ws::ConnectFn connect_ = Entry<decltype(connect_)>(*lib_, "connect");
    abi::ws::SendFn send_ = Entry<decltype(send_)>(*lib_, "send");
    abi::ws::RecvFn recv_ = Entry<decltype(recv_)>(*lib_, "recv");
    abi::ws::CreateEventFn createEvent_ = Entry<decltype(createEvent_)>(*lib_, "WSACreateEvent");
    abi::ws::CloseEventFn closeEvent_ = Entry<decltype(closeEvent_)>(*lib_, "WSACloseEvent");
    abi::ws::EventSelectFn select_ = Entry<decltype(select_)>(*lib_, "WSAEventSelect");
    abi::ws::EnumNetworkEventsFn enumerate_ =
        Entry<decltype(enumerate_)>(*lib_, "WSAEnumNetworkEvents");
    abi::ws::GetLastErrorFn lastError_ = Entry<decltype(lastError_)>(*lib_, "WSAGetLastError");
};

class DlRapi : public RapiStack {
public:
    explicit DlRapi(Library lib) : lib_(std::move(lib)) {}
    // Calls uninit_ without a null check. OpenRapi creates this wrapper only after OpenComplete
    // has checked kRapiNames.
    void Uninit() override { uninit_(); }

private:
    Library lib_;
    abi::RapiUninitFn uninit_ = Entry<decltype(uninit_)>(*lib_, "CeRapiUninit");
};

} // namespace

std::unique_ptr<WinsockStack> DlStackProvider::OpenWinsock() {
    // Missing names leave their calls out; what needs them checks Complete().
    auto lib = DynamicLibrary::Load(abi::kWinsockLibrary, folders_, platform::Unloading::Never);
    // The library is not found in any of folders_, so there is no stack.
    if (!lib) return nullptr;
    // Attach is never called here, so this library is not given the host struct.
    return std::make_unique<DlWinsock>(std::move(lib));
}

std::unique_ptr<RapiStack> DlStackProvider::OpenRapi() {
    // Returns null both when the library fails to load and when any name in kRapiNames is missing.
    auto lib = OpenComplete(abi::kRapiLibrary, abi::kRapiNames, folders_, hostOptions_);
    return lib ? std::make_unique<DlRapi>(std::move(lib)) : nullptr;
}

std::unique_ptr<BlueSoleilStack> DlStackProvider::OpenBlueSoleil() {
    // The library is named by a literal file name, not an abi constant, and the name check uses
    // kBlueSoleilNames.
    auto lib = OpenComplete("btfunc.dll", abi::kBlueSoleilNames, folders_, hostOptions_);
    return lib ? std::make_unique<DlBlueSoleil>(std::move(lib)) : nullptr;
}

bool DlStackProvider::WidCommInstalled() {
    // Loads the marker library only to test that it is present. The default unloading argument
    // applies, and the returned pointer is destroyed as soon as the comparison is done. This says
    // nothing about the exports of the library that OpenWidComm loads.
    return DynamicLibrary::Load(abi::kWidCommMarkerLibrary, folders_) != nullptr;
}

std::unique_ptr<WidCommStack> DlStackProvider::OpenWidComm() {
    // Whether WidCommInstalled returned true is not consulted here. This load and name check stand
    // on their own.
    auto lib = OpenComplete("wdthunk.dll", abi::kWidCommNames, folders_, hostOptions_);
    return lib ? std::make_unique<DlWidComm>(std::move(lib)) : nullptr;
}

std::unique_ptr<ToshibaStack> DlStackProvider::OpenToshiba() {
    auto lib = OpenComplete("TosBtAPI.dll", abi::kToshibaNames, folders_, hostOptions_);
    return lib ? std::make_unique<DlToshiba>(std::move(lib)) : nullptr;
}

std::unique_ptr<MsBluetoothStack> DlStackProvider::OpenMsBluetooth() {
    // The names are tried in the order of kMsLibraryNames, and each is searched in folders_.
    for (const char* name : abi::kMsLibraryNames)
        if (auto lib = DynamicLibrary::Load(name, folders_, platform::Unloading::Never)) {
            // The first library that loads is the one; a missing name makes
            // the stack absent rather than sending us to the other library.
            for (const char* n : abi::kMsBluetoothNames)
                if (!lib->Symbol(n)) return nullptr;
            // Attach runs only once every name in kMsBluetoothNames has resolved, just as in
            // OpenComplete.
            Attach(*lib, hostOptions_);
            return std::make_unique<DlMsBluetooth>(std::move(lib));
        }
    // Reached only when none of the library names loads.
    return nullptr;
}

} // namespace tumoli::bluetooth
