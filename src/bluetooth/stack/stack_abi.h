#pragma once
// The records and entry points the Bluetooth stack libraries share with the
// layer, byte for byte. Both sides include this one header: the layer to
// decode what a stack hands back, our emulated stacks to fill it.
//
// Records without pointers keep the sizes and offsets the stacks have always
// used. Records that hold pointers (the Winsock query set, the Toshiba
// analysed attribute list) are given their 64-bit form here, once: every
// pointer is 8 bytes and points into the same block, whose length is known,
// so a decoder can check it before it follows it.
//
// The layer never reads a record through these structs: it copies fields out
// of byte buffers at offsetof() positions with bounded copies
// (record_bytes.h). The structs exist for the layouts and their asserts.

#include <cstddef>
#include <cstdint>

namespace tumoli::bluetooth::abi {

using BOOL32 = int32_t; // non-zero is true
using HWND64 = uint64_t;

#pragma pack(push, 1)

// A GUID in the Windows memory layout: the 32-bit and 16-bit fields little-endian.
struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(Guid) == 16);

// ---------------------------------------------------------------- BlueSoleil
namespace bluesoleil {

// Result codes; 1 is success, 0..11 have texts.
inline constexpr uint32_t kSuccess = 1;

// Information masks of BT_GetLocalDeviceInfo / BT_GetRemoteDeviceInfo.
inline constexpr uint32_t kMaskName = 0x01;
inline constexpr uint32_t kMaskClass = 0x02;
inline constexpr uint32_t kMaskAddress = 0x04;
inline constexpr uint32_t kMaskVersion = 0x08;
inline constexpr uint32_t kMaskConnected = 0x40;

inline constexpr uint8_t kInquiryCached = 2;
inline constexpr uint8_t kInquiryFresh = 3;
inline constexpr uint8_t kInquiryLength = 10;
inline constexpr uint8_t kEventPinRequest = 2;

// Device record: inquiry results and the device argument of service calls.
struct DeviceInfo {
    uint32_t Size;            // 84
    uint8_t Address[6];       // byte 0 least significant
    uint8_t ClassOfDevice[3]; // least significant byte first
    char Name[64];            // system code page, NUL-terminated when shorter
    uint8_t Reserved[3];
    uint32_t Paired; // non-zero: paired
};
static_assert(sizeof(DeviceInfo) == 84);
static_assert(offsetof(DeviceInfo, Address) == 4);
static_assert(offsetof(DeviceInfo, ClassOfDevice) == 10);
static_assert(offsetof(DeviceInfo, Name) == 13);
static_assert(offsetof(DeviceInfo, Paired) == 80);

// Local radio and remote device details.
struct DeviceInfoEx {
    uint32_t Size; // 124
    uint8_t Address[6];
    uint8_t ClassOfDevice[3];
    char Name[64]; // UTF-8 for the local radio, system code page for a remote device
    uint8_t Reserved1[3];
    uint32_t Paired;
    uint16_t Manufacturer;
    uint16_t LmpSubversion;
    uint8_t LmpVersion;
    uint8_t Reserved2[19];
    uint32_t Connected; // non-zero: a link to the device is open
    uint8_t Reserved3[12];
};
static_assert(sizeof(DeviceInfoEx) == 124);
static_assert(offsetof(DeviceInfoEx, Name) == 13);
static_assert(offsetof(DeviceInfoEx, Manufacturer) == 84);
static_assert(offsetof(DeviceInfoEx, LmpSubversion) == 86);
static_assert(offsetof(DeviceInfoEx, Connected) == 108);

// One entry of BT_BrowseServices.
struct ServiceInfo {
    uint32_t Size; // 140
    uint32_t Handle;
    uint16_t ServiceClass; // 16-bit service class UUID
    char Name[128];        // system code page
    uint8_t Reserved[2];
};
static_assert(sizeof(ServiceInfo) == 140);
static_assert(offsetof(ServiceInfo, ServiceClass) == 8);
static_assert(offsetof(ServiceInfo, Name) == 10);

// One serial-port service: the query and answer of BT_SearchSPPExServices,
// the service argument of BT_ConnectSPPExService.
struct SppExService {
    uint32_t Size; // 156
    uint32_t Handle;
    Guid ClassUuid;
    char Name[128];
    uint8_t Channel;  // RFCOMM server channel
    uint8_t ComIndex; // set by a connect: the virtual COM port number
    uint8_t Reserved[2];
};
static_assert(sizeof(SppExService) == 156);
static_assert(offsetof(SppExService, ClassUuid) == 8);
static_assert(offsetof(SppExService, Channel) == 152);
static_assert(offsetof(SppExService, ComIndex) == 153);

inline constexpr uint32_t kInquiryBufferSize = 8400;   // 100 device records
inline constexpr uint32_t kBrowseBufferSize = 7000;    // 50 service entries
inline constexpr uint32_t kSppSearchBufferSize = 7800; // 50 serial services

// Called on a stack thread for a PIN: fill pin (room for 16 bytes and a NUL)
// and its length; non-zero answers, zero refuses.
using PinCallback = int32_t (*)(const uint8_t address[6], uint8_t* pinLength, char* pin);
inline constexpr size_t kPinPlaceSize = 17;

} // namespace bluesoleil

// ------------------------------------------------------------ WidComm thunk
namespace widcomm {

struct VersionInfo {
    uint8_t Address[6]; // byte 0 least significant
    uint8_t HciVersion;
    uint16_t HciRevision;
    uint8_t LmpVersion;
    uint16_t Manufacturer;
    uint16_t LmpSubversion;
};
static_assert(sizeof(VersionInfo) == 14);
static_assert(offsetof(VersionInfo, Manufacturer) == 10);
static_assert(offsetof(VersionInfo, LmpSubversion) == 12);

inline constexpr size_t kLocalNameSize = 248;

struct DeviceRecord {
    uint8_t Address[6];
    uint8_t ClassOfDevice[3]; // most significant byte first
    char Name[248];           // UTF-8
    uint8_t Reserved[3];
    uint32_t Paired;
    uint32_t Connected;
};
static_assert(sizeof(DeviceRecord) == 268);
static_assert(offsetof(DeviceRecord, Name) == 9);
static_assert(offsetof(DeviceRecord, Paired) == 260);
static_assert(offsetof(DeviceRecord, Connected) == 264);

struct ServiceRecord {
    Guid Uuid;
    uint8_t Channel;
    uint8_t Reserved[3];
    char Name[100]; // UTF-8
};
static_assert(sizeof(ServiceRecord) == 120);
static_assert(offsetof(ServiceRecord, Channel) == 16);
static_assert(offsetof(ServiceRecord, Name) == 20);

inline constexpr uint32_t kMaxRecords = 50;
struct InquiryBlock {
    uint32_t Count;
    DeviceRecord Records[kMaxRecords];
};
static_assert(sizeof(InquiryBlock) == 4 + 50 * 268);
struct ServiceBlock {
    uint32_t Count;
    ServiceRecord Records[kMaxRecords];
};
static_assert(sizeof(ServiceBlock) == 4 + 50 * 120);

// Security flags of WD_CreateCOMPortAssociation.
inline constexpr uint32_t kSecurityAuthenticate = 0x10, kSecurityEncrypt = 0x20;

// WD_Bond results that mean the device is bonded.
inline constexpr uint8_t kBondSuccess = 0;
inline constexpr uint8_t kBondAlreadyBonded = 3;

} // namespace widcomm

// ------------------------------------------------------------------- Toshiba
namespace toshiba {

// Completion codes posted in wParam, per message.
inline constexpr uint32_t kInquiryDone = 0x600000, kInquiryDoneAlt = 0x6000FF;
inline constexpr uint32_t kSdpConnectDone = 0x700000, kSdpConnectDoneAlt = 0x7000FF;
inline constexpr uint32_t kSdpSearchDone = 0x700400, kSdpSearchDoneAlt = 0x7004FF;
inline constexpr uint32_t kSddbRefreshDone = 0x600400, kSddbRefreshDoneAlt = 0x6004FF;
// A progress notification that is not a completion.
inline constexpr uint32_t kProgress = 0x600001;
// BtConnectCOMM2's outcome, posted with lParam = the caller's event.
inline constexpr uint32_t kCommConnectDone = 0x800200, kCommConnectFailed = 0x8002FF;

struct LocalInfo {
    uint8_t Address[6]; // most significant byte first
    uint8_t HciVersion;
    uint16_t HciRevision;
    uint8_t LmpVersion;
    uint16_t Manufacturer;
    uint16_t LmpSubversion;
    uint8_t Reserved[16];
};
static_assert(sizeof(LocalInfo) == 30);
static_assert(offsetof(LocalInfo, Manufacturer) == 10);
static_assert(offsetof(LocalInfo, LmpSubversion) == 12);

inline constexpr size_t kLocalNameSize = 250;

struct RemoteDevice {
    uint32_t Flags;
    uint8_t Address[6]; // most significant byte first
    uint32_t ClassOfDevice;
    char Name[250]; // UTF-8
};
static_assert(sizeof(RemoteDevice) == 264);
static_assert(offsetof(RemoteDevice, Address) == 4);
static_assert(offsetof(RemoteDevice, ClassOfDevice) == 10);
static_assert(offsetof(RemoteDevice, Name) == 14);
// A fresh inquiry's list: a 32-bit count, then the records.

// A UUID of a search pattern or a class-ID list. 16- and 32-bit UUIDs stand
// in Value[0..3], most significant byte first; 128-bit ones in all 16 bytes.
struct UuidEntry {
    uint32_t Bits; // 16, 32 or 128
    uint8_t Value[16];
};
static_assert(sizeof(UuidEntry) == 20);

// One protocol of a protocol descriptor list, with up to two parameters
// (a PSM for L2CAP, the server channel for RFCOMM).
struct ProtocolEntry {
    UuidEntry Protocol;
    uint16_t ParameterCount;
    uint16_t Parameters[2];
};
static_assert(sizeof(ProtocolEntry) == 26);

// BtMakeAttributeIDList2 mask bits.
inline constexpr uint32_t kAttrServiceClassIdList = 0x0002;
inline constexpr uint32_t kAttrProtocolDescriptorList = 0x0010;
inline constexpr uint32_t kAttrServiceName = 0x2000;
inline constexpr uint32_t kAttrServiceDescription = 0x4000;
inline constexpr uint32_t kAttrMaskForServices = 0x6012;

// One analysed service record, 64-bit form: the 111-byte record with its
// four pointers widened to 8 bytes. A pointer is 0 when its part is absent.
struct AnalyzedAttributes {
    uint32_t RecordHandle;
    uint32_t Present; // kAttr* bits of the parts found
    uint32_t ClassIdCount;
    uint64_t ClassIdList; // -> UuidEntry[ClassIdCount]
    uint32_t ProtocolCount;
    uint64_t ProtocolList; // -> ProtocolEntry[ProtocolCount]
    uint32_t NameLength;
    uint64_t Name; // -> NameLength bytes, system code page
    uint32_t DescriptionLength;
    uint64_t Description; // -> DescriptionLength bytes
    uint8_t Reserved[71];
};
static_assert(sizeof(AnalyzedAttributes) == 111 + 4 * 4);
static_assert(offsetof(AnalyzedAttributes, ClassIdList) == 12);
static_assert(offsetof(AnalyzedAttributes, ProtocolList) == 24);
static_assert(offsetof(AnalyzedAttributes, Name) == 36);
static_assert(offsetof(AnalyzedAttributes, Description) == 48);

// The analysed list: this header, Count records, then what they point to,
// all in one block of ByteLength bytes.
struct AnalyzedListHeader {
    uint32_t Count;
    uint32_t ByteLength;
};
static_assert(sizeof(AnalyzedListHeader) == 8);

struct ProtocolParameter {
    uint32_t Size; // 19
    uint8_t Flags; // kHasChannel when Channel holds an RFCOMM server channel
    uint16_t Psm;
    uint8_t Reserved1[7];
    uint8_t Channel;
    uint8_t Reserved2[4];
};
static_assert(sizeof(ProtocolParameter) == 19);
static_assert(offsetof(ProtocolParameter, Flags) == 4);
static_assert(offsetof(ProtocolParameter, Channel) == 14);
inline constexpr uint8_t kHasPsm = 0x01;
inline constexpr uint8_t kHasChannel = 0x08;

// The virtual COM list: a header of three words, then 29-byte entries that
// begin with a 6-character port name (not NUL-ended when it has 6). The
// caller passes the address of its block (from BtMemAlloc, second word 29);
// a block too small for every entry is freed by the stack and replaced by a
// larger one, which the caller frees with BtMemFree.
struct ComEntry {
    char PortName[6];
    uint8_t Reserved[23];
};
static_assert(sizeof(ComEntry) == 29);
struct ComListHeader {
    uint32_t Count;
    uint32_t EntrySize; // 29 on the way in
    uint32_t Reserved;
};
static_assert(sizeof(ComListHeader) == 12);

} // namespace toshiba

// ------------------------------------------------- Microsoft control panel
namespace ms {

inline constexpr uint32_t kErrorSuccess = 0;

struct FindRadioParams {
    uint32_t Size; // 4
};
static_assert(sizeof(FindRadioParams) == 4);

struct RadioInfo {
    uint32_t Size; // 520
    uint32_t Pad;
    uint64_t Address;   // 48 bits, byte 0 least significant
    char16_t Name[248]; // UTF-16
    uint32_t ClassOfDevice;
    uint16_t LmpSubversion;
    uint16_t Manufacturer;
};
static_assert(sizeof(RadioInfo) == 520);
static_assert(offsetof(RadioInfo, Address) == 8);
static_assert(offsetof(RadioInfo, Name) == 16);
static_assert(offsetof(RadioInfo, ClassOfDevice) == 512);

struct SystemTime {
    uint16_t Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
};
static_assert(sizeof(SystemTime) == 16);

struct DeviceInfo {
    uint32_t Size; // 560
    uint32_t Pad;
    uint64_t Address;
    uint32_t ClassOfDevice;
    BOOL32 Connected;
    BOOL32 Remembered;
    BOOL32 Authenticated;
    SystemTime LastSeen;
    SystemTime LastUsed;
    char16_t Name[248];
};
static_assert(sizeof(DeviceInfo) == 560);
static_assert(offsetof(DeviceInfo, Address) == 8);
static_assert(offsetof(DeviceInfo, ClassOfDevice) == 16);
static_assert(offsetof(DeviceInfo, LastSeen) == 32);
static_assert(offsetof(DeviceInfo, Name) == 64);

// Called on a stack thread when a device asks for a PIN: param as given at
// registration, the requesting device's record (address at byte 8).
using AuthCallback = BOOL32 (*)(void* param, DeviceInfo* device);

} // namespace ms

// ------------------------------------------------------------------- Winsock
namespace ws {

using SOCKET = uint64_t;
inline constexpr SOCKET kInvalidSocket = ~SOCKET{0};
inline constexpr int32_t kSocketError = -1;

inline constexpr int32_t kAfIrda = 26;
inline constexpr int32_t kAfBth = 32;
inline constexpr int32_t kSockStream = 1;
inline constexpr int32_t kBthProtoRfcomm = 3;
inline constexpr int32_t kSolSocket = 0xFFFF;
inline constexpr int32_t kSolRfcomm = 3;
inline constexpr int32_t kSolIrlmp = 255;
inline constexpr int32_t kIrlmpEnumDevices = 16;
inline constexpr int32_t kIrlmp9WireMode = 22;
inline constexpr int32_t kSoSndBuf = 0x1001, kSoRcvBuf = 0x1002;
inline constexpr int32_t kSoSndTimeo = 0x1005, kSoRcvTimeo = 0x1006;
inline constexpr int32_t kSoBthAuthenticate = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kSoBthEncrypt = 2;
inline constexpr int32_t kFdRead = 0x01, kFdWrite = 0x02, kFdAccept = 0x08, kFdConnect = 0x10,
                         kFdClose = 0x20;
inline constexpr uint32_t kNsBth = 16;

inline constexpr uint32_t kLupContainers = 0x0002;
inline constexpr uint32_t kLupReturnName = 0x0010;
inline constexpr uint32_t kLupReturnType = 0x0020;
inline constexpr uint32_t kLupReturnComment = 0x0080;
inline constexpr uint32_t kLupReturnAddr = 0x0100;
inline constexpr uint32_t kLupReturnBlob = 0x0200;
inline constexpr uint32_t kLupFlushCache = 0x1000;
inline constexpr uint32_t kLupResService = 0x8000;
inline constexpr uint32_t kDeviceLookupFlags = 0x132;
inline constexpr uint32_t kServiceLookupFlags = 0x83B0;

inline constexpr int32_t kSoError = 0x1007, kSoType = 0x1008;
// WSAEnumNetworkEvents: the events recorded, each with its error code at
// the index of its bit.
inline constexpr int kFdReadBit = 0, kFdWriteBit = 1, kFdAcceptBit = 3, kFdConnectBit = 4,
                     kFdCloseBit = 5, kFdMaxEvents = 10;
// WSAWaitForMultipleEvents.
inline constexpr uint32_t kWaitEvent0 = 0, kWaitTimeout = 0x102, kWaitFailed = 0xFFFFFFFF,
                          kWaitInfinite = 0xFFFFFFFF;
// recv flags.
inline constexpr int32_t kMsgPeek = 0x2;
// SOCKADDR_BTH port: find the channel from the service class UUID.
inline constexpr uint32_t kBtPortAny = 0xFFFFFFFF;

inline constexpr size_t kWsaDataSize = 396;
inline constexpr size_t kIrdaDeviceListSize = 298;

struct SockAddrBth {
    uint16_t Family; // 32
    uint64_t Address;
    Guid ServiceClassId;
    uint32_t Port;
};
static_assert(sizeof(SockAddrBth) == 30);

// 64-bit forms: every pointer points into the block the record lies in.
struct QuerySet {
    uint32_t Size; // sizeof(QuerySet)
    uint32_t Pad1;
    uint64_t ServiceInstanceName; // -> char[] NUL-terminated, system code page
    uint64_t ServiceClassId;      // -> Guid
    uint64_t Version;
    uint64_t Comment; // -> char[]
    uint32_t NameSpace;
    uint32_t Pad2;
    uint64_t NsProviderId;
    uint64_t Context; // -> char[]: the device address text for a service lookup
    uint32_t NumberOfProtocols;
    uint32_t Pad3;
    uint64_t Protocols;
    uint64_t QueryString;
    uint32_t NumberOfCsAddrs;
    uint32_t Pad4;
    uint64_t CsAddrs; // -> CsAddrInfo[]
    uint32_t OutputFlags;
    uint32_t Pad5;
    uint64_t Blob; // -> Blob
};
static_assert(sizeof(QuerySet) == 120);
static_assert(offsetof(QuerySet, NameSpace) == 40);
static_assert(offsetof(QuerySet, Context) == 56);
static_assert(offsetof(QuerySet, CsAddrs) == 96);
static_assert(offsetof(QuerySet, Blob) == 112);

struct SocketAddress {
    uint64_t Sockaddr; // -> SockAddrBth
    int32_t Length;
    uint32_t Pad;
};
struct CsAddrInfo {
    SocketAddress LocalAddr;
    SocketAddress RemoteAddr;
    int32_t SocketType;
    int32_t Protocol;
};
static_assert(sizeof(CsAddrInfo) == 40);
static_assert(offsetof(CsAddrInfo, RemoteAddr) == 16);

struct Blob {
    uint32_t Size;
    uint32_t Pad;
    uint64_t Data; // -> Size bytes
};
static_assert(sizeof(Blob) == 16);

struct NetworkEvents {
    int32_t Events; // kFd* bits
    int32_t ErrorCode[kFdMaxEvents];
};
static_assert(sizeof(NetworkEvents) == 44);

// A Winsock event handle (WSACreateEvent) is the number of a descriptor
// that polls readable while the event is signalled, so that a thread can
// wait for it beside its message loop. The library owns the descriptor:
// watch it, never read, write or close it (WSASetEvent, WSACloseEvent).
using WSAEVENT = void*;
inline int EventDescriptor(WSAEVENT event) {
    return static_cast<int>(reinterpret_cast<intptr_t>(event));
}

inline constexpr uint32_t kDeviceResultBufferSize = 4097;
inline constexpr uint32_t kServiceResultBufferSize = 6144;
inline constexpr uint32_t kServiceResultBufferLimit = 64 * 1024;

} // namespace ws

#pragma pack(pop)

// The host hook a stack library may export: the loader calls it once after
// opening the library, before any other entry point. Post carries a
// completion to one of the program's windows from any thread; it returns
// non-zero when the window exists. Options are the user's choices a stack
// library may need (kHost* bits).
struct KestStackHost {
    uint32_t Size; // sizeof(KestStackHost)
    int32_t (*Post)(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam);
    uint32_t Options;
};
// The user lets the program's PIN agent stand in for this computer's own
// (a stack over a system service that has one default agent).
inline constexpr uint32_t kHostDefaultAgent = 1;
using KestStackAttachFn = void (*)(const KestStackHost* host);
inline constexpr const char* kStackAttachName = "KestStackAttach";

// Optional in a Microsoft-style control-panel library: called from within
// its authentication callback, on the callback's thread; non-zero when the
// device asks for the passkey it shows (Secure Simple Pairing) rather than
// for a PIN. A preset PIN is no answer to that. Without it: a PIN.
using KestPasskeyRequestFn = BOOL32 (*)();
inline constexpr const char* kPasskeyRequestName = "KestPasskeyRequest";
// Optional as well, called the same way: the six-digit number the device
// and the computer both show when the device asks to confirm it (Secure
// Simple Pairing's numeric comparison), else -1. A response whose PIN is
// exactly those six digits confirms; no response refuses.
using KestConfirmRequestFn = int32_t (*)();
inline constexpr const char* kConfirmRequestName = "KestConfirmRequest";

} // namespace tumoli::bluetooth::abi
