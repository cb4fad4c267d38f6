/*
 * Fake stacks for unit tests: each fake derives from one stack interface, writes its calls as text
 * lines to a CallLog it holds by reference, and answers from public fields and std::function hooks
 * that the test sets before or between calls. FakeProvider hands fakes to the layer through its
 * factory hooks, and an unset hook gives a null stack. Hand builds such a hook, making a new fake
 * on each load and pointing a test variable at the newest one. The log must outlive every fake
 * that writes to it, and a pointer kept by Hand is valid only while the layer still owns that
 * fake.
 */
#pragma once
// Stacks played by the test: each call is logged as a line; answers come
// from fields the test sets, records from bytes it writes.

#include "bluetooth/stack/stack_interfaces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The stacks' records; "abi" alone is the C++ runtime's namespace.
namespace babi = tumoli::bluetooth::abi;

namespace tumoli::test {

using namespace tumoli::bluetooth;

// A mutex guards the lines so fakes called from other threads can log while the test reads; Lines
// returns a copy, so Has searches a snapshot and matches whole lines only.
class CallLog {
public:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Has(const std::string& line) const {
        const auto l = Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Start-up state flows through three flags: IsBluetoothReady is true only when started and ready
// both hold, and StartBluetooth sets started only if startMakesStarted; for example, started=false
// with startMakesStarted=false makes StartBluetooth log and return false.
struct FakeBlueSoleil : BlueSoleilStack {
    explicit FakeBlueSoleil(CallLog& log) : log(log) {}
    CallLog& log;
    bool init = true, started = true, startMakesStarted = true, ready = true;
    // Unset hooks make the matching call return 0 and leave the out-parameters untouched.
    std::function<uint32_t(uint32_t, babi::bluesoleil::DeviceInfoEx&)> local;
    std::function<uint32_t(uint8_t, uint32_t&, MutableByteSpan)> inquire;
    std::function<uint32_t(uint32_t, babi::bluesoleil::DeviceInfoEx&)> remote;
    std::function<uint32_t(uint32_t&, MutableByteSpan)> browse;
    std::function<uint32_t(uint32_t&, MutableByteSpan)> search;
    // Only a result of 1 keeps the registered callback; any other value is returned with callback
    // unchanged, which plays a refused registration.
    uint32_t registerResult = 1;
    babi::bluesoleil::PinCallback callback = nullptr;

    // The comma operator logs first, then returns the flag.
    bool InitializeLibrary() override { return log.Add("BT_InitializeLibrary"), init; }
    bool IsBlueSoleilStarted(uint32_t) override {
        return log.Add("BT_IsBlueSoleilStarted"), started;
    }
    bool StartBluetooth() override {
        log.Add("BT_StartBluetooth");
        if (startMakesStarted) started = true;
        return started;
    }
    bool IsBluetoothReady(uint32_t) override {
        return log.Add("BT_IsBluetoothReady"), started && ready;
    }
    void UninitializeLibrary() override { log.Add("BT_UninitializeLibrary"); }
    uint32_t GetLocalDeviceInfo(uint32_t mask, babi::bluesoleil::DeviceInfoEx& info) override {
        return local ? local(mask, info) : 0;
    }
    uint32_t InquireDevices(uint8_t mode, uint8_t, uint32_t& length,
                            MutableByteSpan buffer) override {
        log.Add("BT_InquireDevices(" + std::to_string(mode) + ")");
        return inquire ? inquire(mode, length, buffer) : 0;
    }
    uint32_t GetRemoteDeviceInfo(uint32_t mask, babi::bluesoleil::DeviceInfoEx& info) override {
        char hex[16];
        // The mask is written as at least two hex digits, so mask 3 logs
        // "BT_GetRemoteDeviceInfo(0x03)".
        std::snprintf(hex, sizeof hex, "0x%02X", mask);
        log.Add(std::string("BT_GetRemoteDeviceInfo(") + hex + ")");
        return remote ? remote(mask, info) : 0;
    }
    // Browsing and the SPP search are not logged; only their hooks see them.
    uint32_t BrowseServices(const babi::bluesoleil::DeviceInfo&, bool, uint32_t& length,
                            MutableByteSpan buffer) override {
        return browse ? browse(length, buffer) : 0;
    }
    uint32_t SearchSppExServices(const babi::bluesoleil::DeviceInfo&, uint32_t& length,
                                 MutableByteSpan buffer) override {
        return search ? search(length, buffer) : 0;
    }
    uint32_t ConnectSppExService(const babi::bluesoleil::DeviceInfo&,
                                 babi::bluesoleil::SppExService&, uint32_t&) override {
        return 0;
    }
    uint32_t DisconnectSppExService(uint32_t) override { return 0; }
    uint32_t RegisterCallback(uint8_t, babi::bluesoleil::PinCallback cb) override {
        // Logs "(none)" for a null callback, which is how unregistering shows in the log.
        log.Add(cb ? "BT_RegisterCallback(cb)" : "BT_RegisterCallback(none)");
        if (registerResult == 1) callback = cb;
        return registerResult;
    }
};

struct FakeWidComm : WidCommStack {
    explicit FakeWidComm(CallLog& log) : log(log) {}
    CallLog& log;
    // Each flag is returned as is by its call; Bond never sets bonded, so a test that wants
    // BondQuery to turn true after Bond sets it itself.
    bool serverUp = true, deviceReady = true, bonded = false, inquiryWorks = true,
         versionWorks = true;
    uint8_t bondResult = 0;
    std::function<void(babi::widcomm::InquiryBlock&)> fill;
    void InitDll() override { log.Add("WD_InitDLL"); }
    void FreeDll() override { log.Add("WD_FreeDLL"); }
    bool IsStackServerUp() override { return serverUp; }
    bool IsDeviceReady() override { return deviceReady; }
    bool GetLocalDeviceVersionInfo(babi::widcomm::VersionInfo& info) override {
        // The address byte is written even when versionWorks is false.
        info.Address[0] = 0x55;
        return versionWorks;
    }
    bool GetLocalDeviceName(MutableByteSpan name) override {
        // Copies "WD" with its terminator, three bytes, so the span given must hold at least
        // three.
        std::memcpy(name.data(), "WD", 3);
        return true;
    }
    bool Inquiry(babi::widcomm::InquiryBlock& block, bool) override {
        if (fill) fill(block);
        return inquiryWorks;
    }
    bool Discovery(const TBFAddress&, babi::widcomm::ServiceBlock&) override { return false; }
    bool BondQuery(const TBFAddress&) override { return log.Add("WD_BondQuery"), bonded; }
    bool CreateComPortAssociation(const TBFAddress&, const babi::Guid&, const std::string&,
                                  uint32_t, uint16_t, uint16_t&) override {
        return false;
    }
    bool RemoveComPortAssociation(uint16_t) override { return false; }
    bool IsRemoteDeviceConnected(const TBFAddress&) override { return false; }
    // Logs the PIN as given, so an empty PIN logs "WD_Bond()".
    uint8_t Bond(const TBFAddress&, const std::string& pin) override {
        log.Add("WD_Bond(" + pin + ")");
        return bondResult;
    }
};

struct FakeMs : MsBluetoothStack {
    explicit FakeMs(CallLog& log) : log(log) {}
    CallLog& log;
    // Number of radios enumerated: FindFirstRadio gives handle 100 and FindNextRadio hands out 101
    // upward while nextRadio < radios; radios=3 yields 100, 101, 102 and then false, and radios=0
    // makes FindFirstRadio return null.
    int radios = 1;
    // Zero means success here, unlike FakeBlueSoleil; a non-zero value is returned without storing
    // callback or param.
    uint32_t registerResult = 0;
    std::function<uint32_t(babi::ms::DeviceInfo&)> deviceInfo;
    babi::ms::AuthCallback callback = nullptr;
    void* param = nullptr;
    std::vector<std::u16string> responses;
    uint32_t responseResult = 0;
    // Its address serves as the non-null find handle and registration handle.
    int dummy = 0;

    void* FindFirstRadio(const babi::ms::FindRadioParams& p, int64_t& radio) override {
        log.Add("BluetoothFindFirstRadio(" + std::to_string(p.Size) + ")");
        if (radios == 0) return nullptr;
        radio = 100;
        nextRadio = 1;
        return &dummy;
    }
    bool FindNextRadio(void*, int64_t& radio) override {
        if (nextRadio >= radios) return false;
        radio = 100 + nextRadio++;
        return true;
    }
    // Reset to 1 by each FindFirstRadio, so enumeration can restart.
    int nextRadio = 1;
    void FindRadioClose(void*) override { log.Add("BluetoothFindRadioClose"); }
    void CloseRadio(int64_t r) override { log.Add("CloseRadio(" + std::to_string(r) + ")"); }
    uint32_t GetRadioInfo(int64_t radio, babi::ms::RadioInfo& info) override {
        // The radio handle is added into the low bytes, so radio 101 gives 0x0000AABBCCDD0065.
        info.Address = 0x0000AABBCCDD0000ull + static_cast<uint64_t>(radio);
        info.Name[0] = u'M';
        return 0;
    }
    uint32_t GetDeviceInfo(int64_t, babi::ms::DeviceInfo& info) override {
        return deviceInfo ? deviceInfo(info) : 1168;
    }
    uint32_t RegisterForAuthentication(const babi::ms::DeviceInfo& d, void*& reg,
                                       babi::ms::AuthCallback cb, void* p) override {
        log.Add("BluetoothRegisterForAuthentication(" + std::to_string(d.Size) + ")");
        if (registerResult) return registerResult;
        callback = cb;
        param = p;
        reg = &dummy;
        return 0;
    }
    bool UnregisterAuthentication(void*) override {
        log.Add("BluetoothUnregisterAuthentication");
        // Clears the callback but leaves param as it was.
        callback = nullptr;
        return true;
    }
    uint32_t SendAuthenticationResponse(int64_t, const babi::ms::DeviceInfo&,
                                        const char16_t* pin) override {
        // Each response PIN is copied up to its terminator and kept in call order.
        responses.emplace_back(pin);
        return responseResult;
    }
};

struct FakeWinsock : WinsockStack {
    explicit FakeWinsock(CallLog& log) : log(log) {}
    CallLog& log;
    bool complete = true;
    // Startup takes the front value and removes it only while more than one remains, so the last
    // value repeats: {10091, 0} answers 10091 once, then 0 on every later call; the list must not
    // be empty.
    std::vector<int32_t> startupResults = {0};
    // Each lookup: the results Next hands out, one block each (built for the
    // buffer it is written to), and what Next says about sizes.
    std::function<int32_t(uint32_t flags, uint32_t& length, MutableByteSpan buffer)> next;
    int32_t beginResult = 0;
    const babi::ws::QuerySet* lastRestrictions = nullptr;
    std::string lastContext;
    std::function<int32_t(ByteSpan, MutableByteSpan, uint32_t&)> toString;

    bool Complete() const override { return complete; }
    bool CanStart() const override { return true; }
    bool CanProbeIrDA() const override { return true; }
    int32_t Startup(uint16_t version, MutableByteSpan) override {
        log.Add("WSAStartup(" + std::to_string(version) + ")");
        const int32_t r = startupResults.front();
        if (startupResults.size() > 1) startupResults.erase(startupResults.begin());
        return r;
    }
    int32_t Cleanup() override { return log.Add("WSACleanup"), 0; }
    // Logs the address family, then always returns an invalid socket.
    babi::ws::SOCKET Socket(int32_t family, int32_t, int32_t) override {
        log.Add("socket(" + std::to_string(family) + ")");
        return babi::ws::kInvalidSocket;
    }
    int32_t CloseSocket(babi::ws::SOCKET) override { return 0; }
    int32_t GetSockOpt(babi::ws::SOCKET, int32_t, int32_t, MutableByteSpan, int32_t&) override {
        return -1;
    }
    int32_t LookupServiceBegin(const babi::ws::QuerySet& q, uint32_t flags,
                               void*& lookup) override {
        log.Add("WSALookupServiceBeginA(" + std::to_string(flags) + ")");
        // Copied as a C string only when non-null; a lookup without a context keeps the previous
        // value.
        if (q.Context) lastContext = reinterpret_cast<const char*>(q.Context);
        // The fake itself is the lookup handle.
        lookup = this;
        return beginResult;
    }
    int32_t LookupServiceNext(void*, uint32_t flags, uint32_t& length,
                              MutableByteSpan buffer) override {
        // Logs the buffer length as passed in, so the log shows each size the caller tried.
        log.Add("WSALookupServiceNextA(" + std::to_string(length) + ")");
        // Without a hook every Next call fails with -1.
        return next ? next(flags, length, buffer) : -1;
    }
    int32_t LookupServiceEnd(void*) override { return log.Add("WSALookupServiceEnd"), 0; }
    int32_t SetSockOpt(babi::ws::SOCKET, int32_t, int32_t, int32_t) override { return -1; }
    int32_t StringToAddress(const std::string&, int32_t, babi::ws::SockAddrBth&) override {
        return -1;
    }
    int32_t Connect(babi::ws::SOCKET, const babi::ws::SockAddrBth&) override { return -1; }
    int32_t Send(babi::ws::SOCKET, const char*, int32_t) override { return -1; }
    int32_t Recv(babi::ws::SOCKET, char*, int32_t) override { return -1; }
    babi::ws::WSAEVENT CreateEvent() override { return nullptr; }
    bool CloseEvent(babi::ws::WSAEVENT) override { return false; }
    int32_t EventSelect(babi::ws::SOCKET, babi::ws::WSAEVENT, int32_t) override { return -1; }
    int32_t EnumNetworkEvents(babi::ws::SOCKET, babi::ws::WSAEVENT,
                              babi::ws::NetworkEvents&) override {
        return -1;
    }
    int32_t LastError() override { return 10022; }
    // Without a hook the conversion fails with -1.
    int32_t AddressToString(ByteSpan a, MutableByteSpan text, uint32_t& length) override {
        return toString ? toString(a, text, length) : -1;
    }
};

struct FakeToshiba : ToshibaStack {
    explicit FakeToshiba(CallLog& log) : log(log) {}
    CallLog& log;
    bool execWorks = true;
    int32_t localInfoStatus = 0; // non-zero: BtGetLocalInfo2 fails with it
    // BtMemAlloc's blocks come from here when it is not empty: what lies
    // past a block is what the test wrote there.
    std::vector<uint8_t> arena;
    std::function<bool(uint8_t*& block, int32_t& status)> commList;
    // Plays the asynchronous inquiry: gets the cells and the window to post to.
    std::function<bool(uint8_t**, int32_t*, HWND, UINT)> discover;
    bool OpenApi(HWND, const std::string& name, int32_t& status) override {
        // Only the first six characters of the name are logged.
        log.Add("BtOpenAPI(" + name.substr(0, 6) + ")");
        status = 0;
        return true;
    }
    bool CloseApi(int32_t&) override { return log.Add("BtCloseAPI"), true; }
    bool ExecBtMng(int32_t& status) override {
        // A failed run reports status -3004 alongside false.
        status = execWorks ? 0 : -3004;
        return execWorks;
    }
    bool GetLocalInfo2(babi::toshiba::LocalInfo& info, int32_t& status) override {
        // Marks the last address byte even when the call is set to fail.
        info.Address[5] = 0x77;
        status = localInfoStatus;
        return localInfoStatus == 0;
    }
    // Sets the class through the comma operator and reports success; status is left untouched.
    bool GetClassOfDevice(uint32_t& cod, int32_t&) override { return cod = 0x10010C, true; }
    bool GetLocalDeviceName(MutableByteSpan, int32_t&) override { return false; }
    bool GetRemoteDeviceList2(uint32_t&, uint8_t*&, int32_t&) override { return false; }
    bool DiscoverRemoteDevice2(uint8_t** list, int32_t* status, HWND w, UINT m) override {
        return discover && discover(list, status, w, m);
    }
    void MemFree(void* block) override {
        // The arena block is never passed to free; any other block is, as MemAlloc took it from
        // calloc.
        if (arena.empty() || block != arena.data()) std::free(block);
    }
    bool MakeServiceSearchPattern2(const babi::toshiba::UuidEntry&, uint32_t&, uint8_t*&,
                                   int32_t&) override {
        return false;
    }
    bool MakeAttributeIdList2(uint32_t, uint32_t&, uint8_t*&, int32_t&) override { return false; }
    bool ServiceSearchAttributeSddb2(const TBFAddress&, ByteSpan, ByteSpan, uint32_t&, uint8_t*&,
                                     int32_t&) override {
        return false;
    }
    bool ConnectSdp(const TBFAddress&, uint32_t*, int32_t*, HWND, UINT) override { return false; }
    bool ServiceSearchAttribute2(uint32_t, ByteSpan, ByteSpan, uint32_t*, uint8_t**, int32_t*, HWND,
                                 UINT) override {
        return false;
    }
    bool DisconnectSdp(uint32_t, int32_t&) override { return true; }
    bool RefreshSddb2(const TBFAddress&, uint8_t**, int32_t*, HWND, UINT) override { return false; }
    bool AnalyzeServiceAttributeLists2(uint32_t, ByteSpan, uint8_t*&, int32_t&) override {
        return false;
    }
    bool AnalyzeProtocolParameter2(const babi::toshiba::ProtocolEntry&,
                                   babi::toshiba::ProtocolParameter&, int32_t&) override {
        return false;
    }
    // Released with free, so blocks handed out by a hook must come from malloc or calloc.
    void FreeAnalyzedList(uint8_t* a) override { std::free(a); }
    void* MemAlloc(uint32_t size, uint32_t) override {
        if (arena.empty()) return std::calloc(1, size);
        std::fill_n(arena.begin(), std::min<size_t>(size, arena.size()), 0);
        return arena.data();
    }
    bool GetCommInfoList2(uint8_t*& block, int32_t& status) override {
        // Without a hook the call fails and block and status are left as they were.
        return commList && commList(block, status);
    }
    bool CreateComm(const std::string& name, int32_t& status) override {
        // Always logs the port name and then fails with status -1005.
        log.Add("BtCreateCOMM(" + name + ")");
        status = -1005;
        return false;
    }
    bool DestroyComm(const std::string&, int32_t&) override { return false; }
    bool ConnectComm2(const std::string&, const TBFAddress&, uint8_t, uint32_t, uint8_t*, uint32_t,
                      int32_t*, HWND, UINT, void*) override {
        return false;
    }
    bool DisconnectComm(const std::string&, int32_t&) override { return false; }
};

// Hands the test's fakes to the layer; a null fake is a missing library.
struct FakeProvider : StackProvider {
    // Owned by the provider, so fakes logging to it must not outlive the provider.
    CallLog log;
    std::function<std::unique_ptr<BlueSoleilStack>()> blueSoleil;
    std::function<std::unique_ptr<WidCommStack>()> widComm;
    std::function<std::unique_ptr<ToshibaStack>()> toshiba;
    std::function<std::unique_ptr<MsBluetoothStack>()> ms;
    std::function<std::unique_ptr<WinsockStack>()> winsock;
    // Answered on its own, apart from the widComm hook, so a test can report WidComm installed
    // while OpenWidComm yields no stack, or the reverse.
    bool widCommInstalled = true;

    std::unique_ptr<WinsockStack> OpenWinsock() override { return winsock ? winsock() : nullptr; }
    // No RAPI stack is ever handed out.
    std::unique_ptr<RapiStack> OpenRapi() override { return nullptr; }
    std::unique_ptr<BlueSoleilStack> OpenBlueSoleil() override {
        return blueSoleil ? blueSoleil() : nullptr;
    }
    bool WidCommInstalled() override { return widCommInstalled; }
    std::unique_ptr<WidCommStack> OpenWidComm() override { return widComm ? widComm() : nullptr; }
    std::unique_ptr<ToshibaStack> OpenToshiba() override { return toshiba ? toshiba() : nullptr; }
    std::unique_ptr<MsBluetoothStack> OpenMsBluetooth() override { return ms ? ms() : nullptr; }
};

// Makes a new fake each time the layer loads the stack; keep points at the last.
template <class T> std::function<std::unique_ptr<T>()> Hand(T*& keep, CallLog& log) {
    // Captures keep and log by reference, so both must outlive the returned function and every
    // load through it; a second load re-points keep at the new fake.
    return [&keep, &log] {
        auto p = std::make_unique<T>(log);
        keep = p.get();
        return p;
    };
}

} // namespace tumoli::test
