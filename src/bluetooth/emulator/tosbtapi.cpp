// The Toshiba stack over the emulated world: "TosBtAPI.so". Its inquiry and
// service searches complete later, on the world's completion thread, and
// post their completion codes to the window the caller gave, through the
// host hook the program hands over after loading.

#include "bluetooth/emulator/link_connect.h"
#include "bluetooth/emulator/virtual_com_port.h"
#include "bluetooth/emulator/world_core.h"
#include "bluetooth/stack/stack_entry_points.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>
#include <vector>

using namespace tumoli::emulator;
namespace ts = tumoli::bluetooth::abi::toshiba;
using tumoli::bluetooth::abi::BOOL32;
using tumoli::bluetooth::abi::HWND64;

namespace {

// Every world lookup, fault and authentication in this file names this stack.
constexpr StackKind kStack = StackKind::Toshiba;
// Status codes written to *status on failure; each failing path below picks one.
constexpr int32_t kOtherError = -1, kMemoryFailure = -4, kConnectionFailure = -7,
                  kParameterWrong = -9, kPending = -10, kCreateCommFailure = -1005,
                  kDestroyCommFailure = -1006, kConnectCommFailure = -1007,
                  kDisconnectCommFailure = -1008, kSecurityBlock = -1037, kMngNotRunning = -3000,
                  kMngNotReady = -3004, kCannotExecMng = -3005;
// Owners under which completions are scheduled and cancelled. Inquiry and refresh have fixed
// owners, an SDP connection uses kSdpOwnerBase plus its handle, and COM ports use CommOwner.
constexpr uint64_t kInquiryOwner = 1, kRefreshOwner = 2, kSdpOwnerBase = 1000;
// Four bytes that open every search result; BtAnalyzeServiceAttributeLists2 rejects a result that
// lacks them.
constexpr char kResultTag[4] = {'K', 'S', 'R', '1'};

std::mutex stateMutex;
// Set by BtOpenAPI and cleared by BtCloseAPI; entry points that need a session check it through
// Open().
bool opened = false;
// Atomic, so BtConnectSDP hands out distinct handles, starting at 1, without taking stateMutex.
std::atomic<uint32_t> nextSdpHandle{1};
std::map<uint32_t, TBFAddress> sdpConnections; // handle -> device, under stateMutex

// Virtual COM ports made by BtCreateCOMM, by number.
struct CommPort {
    // The port itself. Connecting and Attached together limit a port to one link or one pending
    // connect at a time.
    std::unique_ptr<VirtualComPort> Port;
    bool Connecting = false; // a connect's outcome is still to come
    bool Attached = false;   // a connect succeeded and was not ended since
};
// Guards ports and each entry's flags; the scheduled connect also takes it before touching an
// entry.
std::mutex portsMutex;
std::map<int, CommPort> ports;
// Ends before the ports at exit: a connect still to come must not meet
// them half gone.
struct PendingConnectsEnd {
    // Defined after ports, so static destruction runs this first and calls Cancel(0) while the
    // ports still exist.
    ~PendingConnectsEnd() { WorldCore::Get().Cancel(0); }
} pendingConnectsEnd;

// Sets bit 32 and adds the number: COM3 gives 4294967299, far above the inquiry and refresh
// owners.
uint64_t CommOwner(int number) {
    return (uint64_t{1} << 32) + static_cast<uint64_t>(number);
}

WorldCore& Core() {
    return WorldCore::Get();
}

// Trims spaces only, not tabs, and upper-cases ASCII letters: " com3 " becomes "COM3".
std::string Canonical(std::string_view name) {
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// "COMn" with n from 1 to 255.
std::optional<int> PortNumber(const char* name) {
    // Reads at most 32 characters of name. Four to six characters leave room for one to three
    // digits: "com12" gives 12, while "COM0", "COM07" and "COM256" fail.
    const std::string s = Canonical(std::string_view(name, ::strnlen(name, 32)));
    if (s.size() < 4 || s.size() > 6 || s.compare(0, 3, "COM") != 0) return std::nullopt;
    int n = 0;
    for (size_t i = 3; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        n = n * 10 + (s[i] - '0');
    }
    if (n < 1 || n > 255 || s[3] == '0') return std::nullopt;
    return n;
}

// The world lists a port of that number as the stack's own already.
bool ListedByWorld(int number) {
    // Takes the world mutex. Names are compared in canonical form, so a listed "com5 " matches 5.
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    if (!r) return false;
    for (const auto& name : r->ComPorts)
        if (Canonical(name) == "COM" + std::to_string(number)) return true;
    return false;
}

// A fault of the entry point: the call fails with that status.
bool Faulted(const char* name, int32_t* status) {
    // The fault's value becomes the status; a null status still makes the call fail.
    if (const auto f = Core().Fault(kStack, name)) {
        if (status) *status = static_cast<int32_t>(*f);
        return true;
    }
    return false;
}

bool Open() {
    std::lock_guard lock(stateMutex);
    return opened;
}

// Callers pass addresses most significant byte first and TBFAddress holds them reversed, so
// {00,11,22,33,44,55} becomes {55,44,33,22,11,00}.
TBFAddress Reversed(const uint8_t* a) {
    TBFAddress out;
    for (size_t i = 0; i < 6; ++i)
        out[i] = a[5 - i];
    return out;
}

// Every block the stack hands out, and every block BtMemAlloc makes, keeps
// its size in front of it, so the stack can tell whether a caller's block
// holds a list (BtGetCOMMInfoList2) or must be replaced by a larger one.
constexpr size_t kBlockHeader = 16;

// calloc zeroes both header and body. The size sits in the header's first bytes, and the caller
// gets the pointer past the header: Alloc(40) takes 56 bytes and returns raw+16. Returns null when
// calloc fails.
uint8_t* Alloc(size_t size) {
    auto* raw = static_cast<uint8_t*>(std::calloc(1, kBlockHeader + size));
    if (!raw) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return raw + kBlockHeader;
}

// Only for pointers from Alloc: it steps back over the header to free the whole allocation. Null
// is ignored.
void Free(void* block) {
    if (block) std::free(static_cast<uint8_t*>(block) - kBlockHeader);
}

// Reads the size that Alloc stored, so block must come from Alloc or BtMemAlloc.
size_t Capacity(const void* block) {
    size_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(block) - kBlockHeader, sizeof size);
    return size;
}

void FillDevice(ts::RemoteDevice& rec, const Device& d) {
    // Zeroes the record, which leaves unused name bytes zero, then writes the address in the
    // stack's reversed order.
    std::memset(&rec, 0, sizeof rec);
    for (size_t i = 0; i < 6; ++i)
        rec.Address[i] = d.Addr[5 - i];
    rec.ClassOfDevice = d.ClassOfDevice;
    CopyText(rec.Name, sizeof rec.Name, d.Name);
}

// SDP data element sequence of the entries (the stack's own pattern form).
std::vector<uint8_t> Sequence(const std::vector<uint8_t>& body) {
    // Always uses the two-byte length form, so even an empty body gives 36 00 00.
    std::vector<uint8_t> out;
    out.reserve(body.size() + 3);
    out.push_back(0x36);
    out.push_back(static_cast<uint8_t>(body.size() >> 8));
    out.push_back(static_cast<uint8_t>(body.size()));
    for (uint8_t b : body)
        out.push_back(b);
    return out;
}

// Copies the bytes into a block from Alloc; length is optional.
uint8_t* Copy(const std::vector<uint8_t>& bytes, uint32_t* length) {
    uint8_t* p = Alloc(bytes.size());
    std::memcpy(p, bytes.data(), bytes.size());
    if (length) *length = static_cast<uint32_t>(bytes.size());
    return p;
}

// The stack's search result for a device: its own opaque form, analysed later.
uint8_t* SearchResult(const TBFAddress& a, uint32_t* length) {
    // The tag plus the six address bytes make ten bytes, the exact length
    // BtAnalyzeServiceAttributeLists2 accepts.
    std::vector<uint8_t> r(kResultTag, kResultTag + 4);
    for (uint8_t b : a)
        r.push_back(b);
    return Copy(r, length);
}

ts::UuidEntry Entry16(uint16_t v) {
    // The 16-bit value goes into Value[2] and Value[3], where BtAnalyzeProtocolParameter2 reads a
    // protocol back.
    ts::UuidEntry e{};
    e.Bits = 16;
    e.Value[2] = static_cast<uint8_t>(v >> 8);
    e.Value[3] = static_cast<uint8_t>(v);
    return e;
}

bool Schedule(uint64_t owner, int delayMs, HWND64 window, uint32_t message, uint32_t code,
              std::function<void()> complete) {
    if (!Core().CanPost()) return false; // nobody to tell: the call cannot start
    // The completion runs complete first, so its outputs are written before the progress and
    // completion messages are posted; everything is captured by value.
    Core().Schedule(owner, delayMs, [=] {
        complete();
        Core().Post(window, message, ts::kProgress, 0);
        Core().Post(window, message, code, 0);
    });
    return true;
}

} // namespace

extern "C" {

void KestStackAttach(const tumoli::bluetooth::abi::KestStackHost* host) {
    // A host whose Size is smaller than this struct is ignored, so the Post field is only read
    // when it is present.
    if (host && host->Size >= sizeof *host) Core().SetPost(host->Post);
}

BOOL32 BtOpenAPI(HWND64, const char* name, int32_t* status) {
    if (!status || !name) return 0;
    // Refresh comes first, so a changed world file, including its faults, counts for this call.
    Core().Refresh();
    if (Faulted("BtOpenAPI", status)) return 0;
    std::lock_guard world(Core().Mutex());
    // Without a radio for this stack, the session stays closed and the call reports
    // kMngNotRunning.
    if (!Core().FirstRadio(kStack)) {
        *status = kMngNotRunning;
        return 0;
    }
    std::lock_guard lock(stateMutex);
    opened = true;
    *status = 0;
    return 1;
}

BOOL32 BtCloseAPI(int32_t* status) {
    Core().Cancel(0); // nothing of this session may complete after it
    {
        std::lock_guard lock(stateMutex);
        opened = false;
    }
    // The session's virtual COM ports end with it.
    std::map<int, CommPort> ending;
    {
        // The ports are swapped out under the lock and destroyed only when ending leaves scope,
        // after portsMutex is released.
        std::lock_guard lock(portsMutex);
        ending.swap(ports);
    }
    if (status) *status = 0;
    return 1;
}

BOOL32 BtExecBtMng(int32_t* status) {
    if (!status || Faulted("BtExecBtMng", status)) return 0;
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    if (!Open() || !r) return *status = kMngNotRunning, 0;
    // Fails only when the radio is both not started and set to fail its start; a radio that is
    // merely not started passes.
    if (r->NotStarted && r->StartFails) return *status = kCannotExecMng, 0;
    *status = 0;
    return 1;
}

BOOL32 BtGetLocalInfo2(ts::LocalInfo* info, int32_t* status) {
    if (!info || !status || Faulted("BtGetLocalInfo2", status)) return 0;
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    if (!Open() || !r) return *status = kMngNotRunning, 0;
    if (r->NotReady) return *status = kMngNotReady, 0;
    // The radio's address goes out in the stack's reversed byte order, as in FillDevice.
    for (size_t i = 0; i < 6; ++i)
        info->Address[i] = r->Addr[5 - i];
    info->Manufacturer = r->Manufacturer;
    info->LmpSubversion = r->Subversion;
    *status = 0;
    return 1;
}

BOOL32 BtGetClassOfDevice(uint32_t* cod, int32_t* status) {
    if (!cod || !status || Faulted("BtGetClassOfDevice", status)) return 0;
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    // Unlike BtGetLocalInfo2, this call and BtGetLocalDeviceName need no open session.
    if (!r) return *status = kMngNotRunning, 0;
    *cod = r->ClassOfDevice;
    *status = 0;
    return 1;
}

BOOL32 BtGetLocalDeviceName(char name[ts::kLocalNameSize], int32_t* status) {
    if (!name || !status || Faulted("BtGetLocalDeviceName", status)) return 0;
    std::lock_guard world(Core().Mutex());
    const Radio* r = Core().FirstRadio(kStack);
    if (!r) return *status = kMngNotRunning, 0;
    CopyText(name, ts::kLocalNameSize, r->Name);
    *status = 0;
    return 1;
}

BOOL32 BtGetRemoteDeviceList2(uint32_t, uint32_t, uint32_t, uint32_t* count, uint8_t** list,
                              int32_t* status) {
    if (!count || !list || !status || Faulted("BtGetRemoteDeviceList2", status)) return 0;
    std::lock_guard world(Core().Mutex());
    const auto devices = Core().DevicesInReach(true);
    // One fixed-size record per device; with no devices the block has only its header and *count
    // is 0.
    uint8_t* block = Alloc(devices.size() * sizeof(ts::RemoteDevice));
    for (size_t i = 0; i < devices.size(); ++i)
        FillDevice(reinterpret_cast<ts::RemoteDevice*>(block)[i], *devices[i]);
    *count = static_cast<uint32_t>(devices.size());
    *list = block;
    *status = 0;
    return 1;
}

BOOL32 BtDiscoverRemoteDevice2(uint8_t** list, uint32_t, int32_t* status, HWND64 window,
                               uint32_t message, int64_t) {
    // list and status are written later on the completion thread, so they must stay valid until
    // the completion message arrives.
    if (!list || !status || !Open() || Faulted("BtDiscoverRemoteDevice2", status)) return 0;
    return Schedule(kInquiryOwner, Core().InquiryMs(), window, message, ts::kInquiryDone, [=] {
        std::lock_guard world(Core().Mutex());
        const auto devices = Core().DevicesInReach(false);
        // This list starts with a four-byte device count ahead of the records, unlike
        // BtGetRemoteDeviceList2.
        uint8_t* block = Alloc(4 + devices.size() * sizeof(ts::RemoteDevice));
        const auto n = static_cast<uint32_t>(devices.size());
        std::memcpy(block, &n, 4);
        for (size_t i = 0; i < devices.size(); ++i)
            FillDevice(reinterpret_cast<ts::RemoteDevice*>(block + 4)[i], *devices[i]);
        *list = block;
        *status = 0;
    });
}

void* BtMemAlloc(uint32_t size, uint32_t) {
    // The flags are ignored; the size header lets BtGetCOMMInfoList2 check a caller's block.
    return Alloc(size);
}

BOOL32 BtMemFree(void* block) {
    Free(block);
    return 1;
}

BOOL32 BtMakeServiceSearchPattern2(uint32_t count, const ts::UuidEntry* entries, uint32_t* length,
                                   uint8_t** pattern, int32_t* status) {
    if (!entries || !length || !pattern || !status || count == 0 ||
        Faulted("BtMakeServiceSearchPattern2", status))
        return 0;
    // Each entry becomes 0x1C followed by its Value bytes. Any entry that is not 128 bits fails
    // the whole call, with nothing returned.
    std::vector<uint8_t> body;
    for (uint32_t i = 0; i < count; ++i) {
        const auto& e = entries[i];
        if (e.Bits != 128) return *status = kParameterWrong, 0;
        body.push_back(0x1C);
        for (uint8_t b : e.Value)
            body.push_back(b);
    }
    *pattern = Copy(Sequence(body), length);
    *status = 0;
    return 1;
}

BOOL32 BtMakeAttributeIDList2(uint32_t mask, uint32_t* length, uint8_t** list, int32_t* status) {
    if (!length || !list || !status || Faulted("BtMakeAttributeIDList2", status)) return 0;
    std::vector<uint8_t> body;
    // Mask bits map to attribute ids in ascending order, each written as 09 and the id: class list
    // and name give 09 00 01 09 01 00. A zero mask gives an empty sequence.
    for (const auto& [bit, id] :
         {std::pair{ts::kAttrServiceClassIdList, 0x0001},
          std::pair{ts::kAttrProtocolDescriptorList, 0x0004},
          std::pair{ts::kAttrServiceName, 0x0100}, std::pair{ts::kAttrServiceDescription, 0x0101}})
        if (mask & bit)
            for (uint8_t b :
                 {uint8_t{0x09}, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)})
                body.push_back(b);
    *list = Copy(Sequence(body), length);
    *status = 0;
    return 1;
}

BOOL32 BtServiceSearchAttributeSDDB2(const uint8_t address[6], uint32_t, const uint8_t*, uint32_t,
                                     const uint8_t*, uint32_t* resultLength, uint8_t** result,
                                     int32_t* status) {
    if (!address || !resultLength || !result || !status ||
        Faulted("BtServiceSearchAttributeSDDB2", status))
        return 0;
    // The search pattern and attribute list are ignored. The result only names the device, and
    // BtAnalyzeServiceAttributeLists2 builds the records from the world.
    const TBFAddress a = Reversed(address);
    std::lock_guard world(Core().Mutex());
    const Device* d = Core().FindDevice(a);
    // The stack's database holds the devices it knows and those refreshed.
    if (!d || !(d->Remembered || d->Paired || d->RefreshedSddb)) return *status = kOtherError, 0;
    *result = SearchResult(a, resultLength);
    *status = 0;
    return 1;
}

BOOL32 BtConnectSDP(const uint8_t address[6], uint32_t* handle, int32_t* status, HWND64 window,
                    uint32_t message, int64_t) {
    if (!address || !handle || !status || !Open() || Faulted("BtConnectSDP", status)) return 0;
    const TBFAddress a = Reversed(address);
    *handle = nextSdpHandle++;
    {
        // The handle is recorded before the work is scheduled, so BtServiceSearchAttribute2 can
        // find it at once.
        std::lock_guard lock(stateMutex);
        sdpConnections[*handle] = a;
    }
    // Connect and search each take half of SdpMs; the connect fails later if the device has left
    // the world.
    return Schedule(kSdpOwnerBase + *handle, Core().SdpMs() / 2, window, message,
                    ts::kSdpConnectDone, [=] {
                        std::lock_guard world(Core().Mutex());
                        *status = Core().FindDevice(a) ? 0 : kConnectionFailure;
                    });
}

BOOL32 BtServiceSearchAttribute2(uint32_t handle, uint32_t, const uint8_t*, uint32_t,
                                 const uint8_t*, uint32_t* resultLength, uint8_t** result,
                                 int32_t* status, HWND64 window, uint32_t message, int64_t) {
    if (!resultLength || !result || !status || Faulted("BtServiceSearchAttribute2", status))
        return 0;
    TBFAddress a;
    {
        std::lock_guard lock(stateMutex);
        const auto it = sdpConnections.find(handle);
        // An unknown or disconnected handle fails at once with kParameterWrong.
        if (it == sdpConnections.end()) return *status = kParameterWrong, 0;
        a = it->second;
    }
    return Schedule(kSdpOwnerBase + handle, Core().SdpMs() / 2, window, message, ts::kSdpSearchDone,
                    [=] {
                        *result = SearchResult(a, resultLength);
                        *status = 0;
                    });
}

BOOL32 BtDisconnectSDP(uint32_t handle, int32_t* status) {
    // Pending work for the handle is cancelled before the handle is forgotten; an unknown handle
    // still succeeds.
    Core().Cancel(kSdpOwnerBase + handle);
    {
        std::lock_guard lock(stateMutex);
        sdpConnections.erase(handle);
    }
    if (status) *status = 0;
    return 1;
}

BOOL32 BtRefreshSDDB2(uint32_t, const uint8_t address[6], uint8_t** buffer, int32_t* status,
                      HWND64 window, uint32_t message, int64_t) {
    if (!address || !buffer || !status || !Open() || Faulted("BtRefreshSDDB2", status)) return 0;
    const TBFAddress a = Reversed(address);
    // Scheduled with no delay. The completion marks the device, so BtServiceSearchAttributeSDDB2
    // accepts it afterwards, and always sets *buffer to null.
    return Schedule(kRefreshOwner, 0, window, message, ts::kSddbRefreshDone, [=] {
        std::lock_guard world(Core().Mutex());
        Device* d = Core().FindDevice(a);
        if (d) d->RefreshedSddb = true;
        *buffer = nullptr;
        *status = d ? 0 : kConnectionFailure;
    });
}

BOOL32 BtAnalyzeServiceAttributeLists2(uint32_t, uint32_t resultLength, const uint8_t* result,
                                       uint8_t** analyzed, int32_t* status) {
    if (!result || !analyzed || !status || Faulted("BtAnalyzeServiceAttributeLists2", status))
        return 0;
    // Only a ten-byte result that opens with kResultTag is accepted.
    if (resultLength != 10 || std::memcmp(result, kResultTag, 4) != 0) return *status = -3002, 0;
    TBFAddress a;
    std::memcpy(a.data(), result + 4, 6);
    std::lock_guard world(Core().Mutex());
    const Device* d = Core().FindDevice(a);
    if (!d) return *status = -3002, 0;

    // Header, records, then each record's class entry, protocols and name.
    const size_t n = d->Services.size();
    // After the fixed records, each service reserves one class entry, three protocol slots, and
    // its name plus a terminator. Two services named "FTP" therefore need the header, two records
    // and 2 × (UuidEntry + 3 ProtocolEntry + 4) bytes.
    size_t size = sizeof(ts::AnalyzedListHeader) + n * sizeof(ts::AnalyzedAttributes);
    for (const auto& s : d->Services)
        size += sizeof(ts::UuidEntry) + 3 * sizeof(ts::ProtocolEntry) + s.Name.size() + 1;
    uint8_t* block = Alloc(size);
    // The list, class and name fields hold absolute addresses inside block, computed from base.
    const auto base = reinterpret_cast<uintptr_t>(block);
    ts::AnalyzedListHeader header{static_cast<uint32_t>(n), static_cast<uint32_t>(size)};
    std::memcpy(block, &header, sizeof header);
    size_t tail = sizeof header + n * sizeof(ts::AnalyzedAttributes);
    for (size_t i = 0; i < n; ++i) {
        const ServiceEntry& s = d->Services[i];
        ts::AnalyzedAttributes rec{};
        // Record handles count up from 0x10000 in service order.
        rec.RecordHandle = 0x10000 + static_cast<uint32_t>(i);

        ts::UuidEntry cls{};
        cls.Bits = 128;
        std::memcpy(cls.Value, s.Uuid.data(), 16);
        std::memcpy(block + tail, &cls, sizeof cls);
        rec.ClassIdCount = 1;
        rec.ClassIdList = base + tail;
        tail += sizeof cls;

        std::vector<ts::ProtocolEntry> protocols(2);
        protocols[0].Protocol = Entry16(0x0100);
        protocols[1].Protocol = Entry16(0x0003);
        protocols[1].ParameterCount = 1;
        protocols[1].Parameters[0] = s.Channel;
        // OBEX is listed as a third protocol only for 0x1105 and 0x1106, matching
        // EncodeServiceRecord.
        if (s.Short == 0x1105 || s.Short == 0x1106) {
            protocols.emplace_back();
            protocols.back().Protocol = Entry16(0x0008);
        }
        std::memcpy(block + tail, protocols.data(), protocols.size() * sizeof(ts::ProtocolEntry));
        rec.ProtocolCount = static_cast<uint32_t>(protocols.size());
        rec.ProtocolList = base + tail;
        // Three slots are always skipped, so every record's tail matches the size counted above.
        tail += 3 * sizeof(ts::ProtocolEntry);

        const std::string name = AnsiOf(s.Name);
        // An empty name leaves Name unset and omits kAttrServiceName from Present.
        if (!name.empty()) {
            std::memcpy(block + tail, name.data(), name.size());
            rec.NameLength = static_cast<uint32_t>(name.size());
            rec.Name = base + tail;
        }
        tail += s.Name.size() + 1;
        rec.Present = ts::kAttrServiceClassIdList | ts::kAttrProtocolDescriptorList |
                      (name.empty() ? 0 : ts::kAttrServiceName);
        std::memcpy(block + sizeof header + i * sizeof rec, &rec, sizeof rec);
    }
    *analyzed = block;
    *status = 0;
    return 1;
}

BOOL32 BtAnalyzeProtocolParameter2(const ts::ProtocolEntry* entry, ts::ProtocolParameter* p,
                                   int32_t* status) {
    // p->Size must equal this struct's size. Flags are ORed in, not reset.
    if (!entry || !p || !status || p->Size != sizeof *p) return 0;
    const uint16_t protocol =
        static_cast<uint16_t>(entry->Protocol.Value[2] << 8 | entry->Protocol.Value[3]);
    // RFCOMM takes its channel from the first parameter. L2CAP takes a PSM, 0x0003 when the entry
    // has none. Other protocols leave p untouched yet succeed.
    if (protocol == 0x0003 && entry->ParameterCount >= 1) {
        p->Flags |= ts::kHasChannel;
        p->Channel = static_cast<uint8_t>(entry->Parameters[0]);
    } else if (protocol == 0x0100) {
        p->Flags |= ts::kHasPsm;
        p->Psm = entry->ParameterCount >= 1 ? entry->Parameters[0] : 0x0003;
    }
    *status = 0;
    return 1;
}

BOOL32 BtFreePBTANALYZEDATTRLIST2(uint8_t* analyzed) {
    // Frees a block from BtAnalyzeServiceAttributeLists2 through the same header step as
    // BtMemFree.
    Free(analyzed);
    return 1;
}

// Makes the virtual COM port of that name ("COMn", n from 1 to 255, any
// letter case, blanks around it ignored), unconnected. Fails when the stack
// already lists the name or another port holds it.
BOOL32 BtCreateCOMM(const char* name, uint32_t, uint32_t, int32_t* status) {
    // Checks run in this order: status, name, session, fault, number, the world's list, then ports
    // already made. A null status returns 0 without reporting anything.
    if (!status) return 0;
    if (!name) return *status = kParameterWrong, 0;
    if (!Open()) return *status = kMngNotRunning, 0;
    if (Faulted("BtCreateCOMM", status)) return 0;
    const auto n = PortNumber(name);
    if (!n) return *status = kParameterWrong, 0;
    if (ListedByWorld(*n)) return *status = kCreateCommFailure, 0;
    std::lock_guard lock(portsMutex);
    if (ports.count(*n)) return *status = kCreateCommFailure, 0;
    std::string error;
    // Published while portsMutex is held, so two creates of one number cannot both succeed.
    auto port = VirtualComPort::Publish(*n, true, error);
    if (!port) return *status = kCreateCommFailure, 0;
    // The new entry starts unconnected, with both flags false.
    ports[*n].Port = std::move(port);
    *status = 0;
    return 1;
}

// Connects the port to the device's channel (address most significant byte
// first). Returns at once with *status pending; the outcome follows on the
// stack's own thread: *status (0 or a negative code) and, on success,
// *connected = 1 are written, then a completion message is posted to window
// with lParam = event. The outputs must stay valid until then, or until the
// port is disconnected or destroyed, which cancels a pending connect.
BOOL32 BtConnectCOMM2(const char* name, const uint8_t address[6], uint8_t channel, uint32_t,
                      uint8_t* connected, uint32_t security, int32_t* status, HWND64 window,
                      uint32_t message, void* event) {
    if (!status) return 0;
    Core().Refresh(); // a world file changed since: its links count now
    if (!name || !address || !connected) return *status = kParameterWrong, 0;
    if (!Open()) return *status = kMngNotRunning, 0;
    if (Faulted("BtConnectCOMM2", status)) return 0;
    const auto n = PortNumber(name);
    // Without a post hook no completion could be delivered, so the call is refused before the port
    // is marked.
    if (!n || !Core().CanPost()) return *status = kParameterWrong, 0;
    const TBFAddress a = Reversed(address);
    Link link;
    // known is false when the world has no link for this address and channel; the connect then
    // fails without delay.
    const bool known = Core().LinkOf(a, channel, link);
    {
        std::lock_guard lock(portsMutex);
        const auto it = ports.find(*n);
        if (it == ports.end()) return *status = kParameterWrong, 0;
        // A port that is already connecting or attached refuses a second connect.
        if (it->second.Connecting || it->second.Attached) return *status = kConnectCommFailure, 0;
        it->second.Connecting = true;
    }
    *status = kPending;
    const int number = *n;
    // The delay is the link's own connect time, so OpenLink below is told not to wait again.
    Core().Schedule(CommOwner(number), known ? link.ConnectMs : 0, [=] {
        // The stack asks nobody for a PIN: only a paired device passes an
        // authenticated link.
        const bool allowed = Core().Authenticate(kStack, a, security != 0);
        // No socket is opened when the link is unknown or authentication is refused.
        const int remote = known && allowed ? OpenLink(link, false) : -1;
        bool up = false;
        {
            std::lock_guard lock(portsMutex);
            const auto it = ports.find(number);
            // The port may have been destroyed in the meantime; in that case the fresh socket is
            // closed here.
            if (it != ports.end()) {
                it->second.Connecting = false;
                up = remote >= 0 && it->second.Port->Attach(remote, link.Fault);
                it->second.Attached = up;
            } else if (remote >= 0) {
                ::close(remote);
            }
        }
        // *connected is written only on success. status becomes 0 on success, kConnectionFailure
        // when authentication passed but the link did not come up, or kSecurityBlock otherwise.
        if (up) *connected = 1;
        *status = up ? 0 : allowed ? kConnectionFailure : kSecurityBlock;
        Core().Post(window, message, up ? ts::kCommConnectDone : ts::kCommConnectFailed,
                    reinterpret_cast<int64_t>(event));
    });
    return 1;
}

// Ends the port's link (what the program wrote still reaches the phone);
// the port stays. Fails when no link was made or is being made.
BOOL32 BtDisconnectCOMM(const char* name, int32_t* status) {
    if (!status) return 0;
    const auto n = name ? PortNumber(name) : std::nullopt;
    if (!n) return *status = kParameterWrong, 0;
    // The pending connect, if any, is cancelled before the port is detached.
    Core().Cancel(CommOwner(*n));
    std::lock_guard lock(portsMutex);
    const auto it = ports.find(*n);
    if (it == ports.end() || !(it->second.Attached || it->second.Connecting))
        return *status = kDisconnectCommFailure, 0;
    // Detach leaves the port published. Both flags are cleared, so a later BtConnectCOMM2 can
    // start.
    it->second.Port->Detach();
    it->second.Attached = it->second.Connecting = false;
    *status = 0;
    return 1;
}

// Ends the port's link, if any, and the port itself.
BOOL32 BtDestroyCOMM(const char* name, int32_t* status) {
    if (!status) return 0;
    const auto n = name ? PortNumber(name) : std::nullopt;
    if (!n) return *status = kParameterWrong, 0;
    Core().Cancel(CommOwner(*n));
    // Declared before the lock, so the moved-out port is destroyed after portsMutex is released.
    std::unique_ptr<VirtualComPort> port;
    std::lock_guard lock(portsMutex);
    const auto it = ports.find(*n);
    if (it == ports.end()) return *status = kDestroyCommFailure, 0;
    port = std::move(it->second.Port);
    ports.erase(it);
    *status = 0;
    return 1;
}

// The stack's virtual COM ports: those the world lists for it, then those
// made with BtCreateCOMM. *block is a block from BtMemAlloc whose header's
// second word is 29; when it cannot hold every entry, the stack frees it
// and hands back a larger one in its place (freed with BtMemFree).
BOOL32 BtGetCOMMInfoList2(uint8_t** block, int32_t* status) {
    if (!status) return 0;
    // The caller's block must come from BtMemAlloc and hold at least a header, because Capacity
    // reads its size header.
    if (!block || !*block || Capacity(*block) < sizeof(ts::ComListHeader))
        return *status = kParameterWrong, 0;
    if (!Open()) return *status = kMngNotRunning, 0;
    if (Faulted("BtGetCOMMInfoList2", status)) return 0;
    ts::ComListHeader header;
    std::memcpy(&header, *block, sizeof header);
    // EntrySize must equal this build's ComEntry size.
    if (header.EntrySize != sizeof(ts::ComEntry)) return *status = kParameterWrong, 0;
    std::vector<std::string> names;
    {
        std::lock_guard world(Core().Mutex());
        // World ports come first, then created ports in ascending number, since ports is an
        // ordered map.
        if (const Radio* r = Core().FirstRadio(kStack)) names = r->ComPorts;
    }
    {
        std::lock_guard lock(portsMutex);
        for (const auto& [number, port] : ports)
            names.push_back("COM" + std::to_string(number));
    }
    const size_t needed = sizeof header + names.size() * sizeof(ts::ComEntry);
    uint8_t* out = *block;
    // The larger block is allocated before the old one is freed, so on failure the caller keeps
    // its block. For example, 2 world ports plus COM7 need the header and three entries.
    if (Capacity(out) < needed) {
        out = Alloc(needed);
        if (!out) return *status = kMemoryFailure, 0;
        Free(*block);
        *block = out;
    }
    std::memset(out, 0, needed);
    header.Count = static_cast<uint32_t>(names.size());
    std::memcpy(out, &header, sizeof header);
    for (size_t i = 0; i < names.size(); ++i) {
        ts::ComEntry entry{};
        // Names are copied without a terminator; a name as long as PortName fills it completely,
        // and the memset has zeroed the rest.
        std::memcpy(entry.PortName, names[i].data(),
                    std::min(names[i].size(), sizeof entry.PortName));
        std::memcpy(out + sizeof header + i * sizeof entry, &entry, sizeof entry);
    }
    *status = 0;
    return 1;
}

// Entry points the layer never calls.
BOOL32 BtSetLocalDeviceName() {
    // Each of these returns 0 whatever is asked.
    return 0;
}
BOOL32 BtGetDiscoverabilityMode() {
    return 0;
}
BOOL32 BtGetConnectabilityMode() {
    return 0;
}
BOOL32 BtRemoveRemoteDevice() {
    return 0;
}
BOOL32 BtGetConnectionHandle() {
    return 0;
}
BOOL32 BtGetLinkQuality() {
    return 0;
}
BOOL32 BtAssignSCN() {
    return 0;
}
BOOL32 BtFreeSCN() {
    return 0;
}

} // extern "C"

// Each exported entry point must have exactly the ABI's function pointer type, so a signature that
// drifts fails the build.
static_assert(std::is_same_v<decltype(&BtOpenAPI), ts::OpenApiFn>);
static_assert(std::is_same_v<decltype(&BtCloseAPI), ts::CloseApiFn>);
static_assert(std::is_same_v<decltype(&BtExecBtMng), ts::ExecBtMngFn>);
static_assert(std::is_same_v<decltype(&BtGetLocalInfo2), ts::GetLocalInfo2Fn>);
static_assert(std::is_same_v<decltype(&BtGetClassOfDevice), ts::GetClassOfDeviceFn>);
static_assert(std::is_same_v<decltype(&BtGetLocalDeviceName), ts::GetLocalDeviceNameFn>);
static_assert(std::is_same_v<decltype(&BtGetRemoteDeviceList2), ts::GetRemoteDeviceList2Fn>);
static_assert(std::is_same_v<decltype(&BtDiscoverRemoteDevice2), ts::DiscoverRemoteDevice2Fn>);
static_assert(std::is_same_v<decltype(&BtMemFree), ts::MemFreeFn>);
static_assert(std::is_same_v<decltype(&BtMemAlloc), ts::MemAllocFn>);
static_assert(
    std::is_same_v<decltype(&BtMakeServiceSearchPattern2), ts::MakeServiceSearchPattern2Fn>);
static_assert(std::is_same_v<decltype(&BtMakeAttributeIDList2), ts::MakeAttributeIdList2Fn>);
static_assert(
    std::is_same_v<decltype(&BtServiceSearchAttributeSDDB2), ts::ServiceSearchAttributeSddb2Fn>);
static_assert(std::is_same_v<decltype(&BtConnectSDP), ts::ConnectSdpFn>);
static_assert(std::is_same_v<decltype(&BtServiceSearchAttribute2), ts::ServiceSearchAttribute2Fn>);
static_assert(std::is_same_v<decltype(&BtDisconnectSDP), ts::DisconnectSdpFn>);
static_assert(std::is_same_v<decltype(&BtRefreshSDDB2), ts::RefreshSddb2Fn>);
static_assert(std::is_same_v<decltype(&BtAnalyzeServiceAttributeLists2),
                             ts::AnalyzeServiceAttributeLists2Fn>);
static_assert(
    std::is_same_v<decltype(&BtAnalyzeProtocolParameter2), ts::AnalyzeProtocolParameter2Fn>);
static_assert(std::is_same_v<decltype(&BtFreePBTANALYZEDATTRLIST2), ts::FreeAnalyzedAttrList2Fn>);
static_assert(std::is_same_v<decltype(&BtCreateCOMM), ts::CreateCommFn>);
static_assert(std::is_same_v<decltype(&BtDestroyCOMM), ts::DestroyCommFn>);
static_assert(std::is_same_v<decltype(&BtConnectCOMM2), ts::ConnectComm2Fn>);
static_assert(std::is_same_v<decltype(&BtDisconnectCOMM), ts::DisconnectCommFn>);
static_assert(std::is_same_v<decltype(&BtGetCOMMInfoList2), ts::GetCommInfoList2Fn>);
