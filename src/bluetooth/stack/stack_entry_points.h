/*
 * Collects, library by library, a constexpr std::array of export names for the loader and, in a
 * namespace per library (bluesoleil, widcomm, toshiba, ms, ws), the function-pointer aliases
 * through which the layer calls the resolved exports. Each array deduces its element type and
 * length from its initializers, so each is a std::array<const char*, N>, and a static_assert
 * follows six of the nine arrays to fix N. Sections with a single library also name that library's
 * file, while kMsLibraryNames lists two candidates in order. Types such as DeviceInfo, BOOL32,
 * HWND64 and SOCKET come from stack_abi.h; everything here is a declaration.
 */
#pragma once
// The entry points of each stack library: the names the loader resolves (a
// stack counts as present only when every name of its list resolves) and the
// C signatures of those the layer calls. Our emulated stacks define exactly
// these names with these signatures.

#include "bluetooth/stack/stack_abi.h"

#include <array>
#include <cstdint>

namespace tumoli::bluetooth::abi {

// ---------------------------------------------------------------- BlueSoleil
inline constexpr std::array kBlueSoleilNames = {"BT_InitializeLibrary",
                                                "BT_IsBlueSoleilStarted",
                                                "BT_StartBluetooth",
                                                "BT_IsBluetoothReady",
                                                "BT_UninitializeLibrary",
                                                "BT_InquireDevices",
                                                "BT_GetRemoteDeviceInfo",
                                                "BT_BrowseServices",
                                                "BT_GetLocalDeviceInfo",
                                                "BT_SetLocalDeviceInfo",
                                                "BT_DisconnectSPPExService",
                                                "BT_ConnectSPPExService",
                                                "BT_PairDevice",
                                                "BT_StartSPPExService",
                                                "BT_StopSPPExService",
                                                "BT_RegisterCallback",
                                                "BT_UnregisterCallback",
                                                "BT_UnpairDevice",
                                                "BT_SearchSPPExServices",
                                                "BT_ConnectService",
                                                "BT_DisconnectService",
                                                "BT_SetRemoteDeviceInfo",
                                                "BT_GetVersion"};
// Pins the BlueSoleil list at 23 names, so an entry added or dropped by mistake stops the build
// instead of quietly changing which names must resolve. Only 13 of the 23 have an alias in
// bluesoleil below; the rest, such as BT_GetVersion or BT_PairDevice, are listed but have no
// signature in this header. The aliases drop the BT_ prefix and spell SPPEx as SppEx, so searching
// for the export string will not find its type. Calls that fill a buffer, such as InquireDevices,
// BrowseServices and SearchSppExServices, take its length through a uint32_t pointer alongside the
// buffer itself.
static_assert(kBlueSoleilNames.size() == 23);

namespace bluesoleil {
using InitializeLibraryFn = BOOL32 (*)();
using IsBlueSoleilStartedFn = BOOL32 (*)(uint32_t seconds);
using StartBluetoothFn = BOOL32 (*)();
using IsBluetoothReadyFn = BOOL32 (*)(uint32_t seconds);
using UninitializeLibraryFn = void (*)();
using GetLocalDeviceInfoFn = uint32_t (*)(uint32_t mask, DeviceInfoEx* info);
using InquireDevicesFn = uint32_t (*)(uint8_t mode, uint8_t length, uint32_t* bufferLength,
                                      DeviceInfo* buffer);
using GetRemoteDeviceInfoFn = uint32_t (*)(uint32_t mask, DeviceInfoEx* info);
using BrowseServicesFn = uint32_t (*)(const DeviceInfo* device, BOOL32 browseAll,
                                      uint32_t* bufferLength, ServiceInfo* buffer);
using SearchSppExServicesFn = uint32_t (*)(const DeviceInfo* device, uint32_t* bufferLength,
                                           SppExService* buffer);
using RegisterCallbackFn = uint32_t (*)(uint8_t event, PinCallback callback);
using ConnectSppExServiceFn = uint32_t (*)(const DeviceInfo* device, SppExService* service,
                                           uint32_t* connection);
using DisconnectSppExServiceFn = uint32_t (*)(uint32_t connection);
} // namespace bluesoleil

// ------------------------------------------------------------ WidComm thunk
inline constexpr const char* kWidCommMarkerLibrary = "wbtapi.dll";
// The 21 names of the WidComm thunk; kWidCommMarkerLibrary just above is only a file name and is
// not part of this list. In widcomm, remote addresses are declared as const uint8_t address[6] and
// GetLocalDeviceName's output as char name[kLocalNameSize]; in C++ such array parameters decay to
// plain pointers, so the sizes document the contract but the compiler does not check them, and a
// caller must pass at least 6 (or kLocalNameSize) bytes. Bond alone returns a uint8_t instead of
// the BOOL32 the other widcomm aliases return, so its result is typed as a byte, not a flag.
inline constexpr std::array kWidCommNames = {"WD_IsDeviceReady",
                                             "WD_IsStackServerUp",
                                             "WD_GetLocalDeviceVersionInfo",
                                             "WD_GetLocalDeviceName",
                                             "WD_SetLocalDeviceName",
                                             "WD_Inquiry",
                                             "WD_Discovery",
                                             "WD_CreateCOMPortAssociation",
                                             "WD_RemoveCOMPortAssociation",
                                             "WD_Bond",
                                             "WD_BondQuery",
                                             "WD_OpenServer",
                                             "WD_CloseServer",
                                             "WD_Write",
                                             "WD_UnBond",
                                             "WD_IsRemoteDeviceConnected",
                                             "WD_InitDLL",
                                             "WD_FreeDLL",
                                             "WD_GetRemoteAddr",
                                             "WD_GetConnectionStats",
                                             "WD_GetVersion"};
// Fixes the WidComm list at 21 names. Inquiry and Discovery report through caller-supplied blocks
// (InquiryBlock, ServiceBlock) passed by pointer, and Discovery also takes a uint32_t flags word.
// Inquiry's useCache is a 32-bit BOOL32, not a C++ bool, so the bool the driver table passes
// around has to be widened at the call. CreateComPortAssociation identifies the service by both a
// four-word uuid and a uint16_t shortUuid and hands its port back through uint16_t* comPort;
// RemoveComPortAssociation takes a uint16_t port number.
static_assert(kWidCommNames.size() == 21);

namespace widcomm {
using InitDllFn = BOOL32 (*)();
using FreeDllFn = void (*)();
using IsStackServerUpFn = BOOL32 (*)();
using IsDeviceReadyFn = BOOL32 (*)();
using GetLocalDeviceVersionInfoFn = BOOL32 (*)(VersionInfo* info);
using GetLocalDeviceNameFn = BOOL32 (*)(char name[kLocalNameSize]);
using InquiryFn = BOOL32 (*)(InquiryBlock* block, BOOL32 useCache);
using DiscoveryFn = BOOL32 (*)(const uint8_t address[6], ServiceBlock* block, uint32_t flags);
using BondQueryFn = BOOL32 (*)(const uint8_t address[6]);
using BondFn = uint8_t (*)(const uint8_t address[6], const char* pin);
using CreateComPortAssociationFn = BOOL32 (*)(const uint8_t address[6], const uint32_t uuid[4],
                                              const char* serviceName, uint32_t security,
                                              uint16_t shortUuid, uint16_t* comPort);
using RemoveComPortAssociationFn = BOOL32 (*)(uint16_t comPort);
using IsRemoteDeviceConnectedFn = BOOL32 (*)(const uint8_t address[6]);
} // namespace widcomm

// ------------------------------------------------------------------- Toshiba
inline constexpr std::array kToshibaNames = {"BtOpenAPI",
                                             "BtCloseAPI",
                                             "BtExecBtMng",
                                             "BtGetLocalInfo2",
                                             "BtSetLocalDeviceName",
                                             "BtGetLocalDeviceName",
                                             "BtGetClassOfDevice",
                                             "BtGetDiscoverabilityMode",
                                             "BtGetConnectabilityMode",
                                             "BtDiscoverRemoteDevice2",
                                             "BtMemFree",
                                             "BtGetRemoteDeviceList2",
                                             "BtRemoveRemoteDevice",
                                             "BtConnectSDP",
                                             "BtDisconnectSDP",
                                             "BtMakeServiceSearchPattern2",
                                             "BtServiceSearchAttribute2",
                                             "BtMakeAttributeIDList2",
                                             "BtAnalyzeServiceAttributeLists2",
                                             "BtFreePBTANALYZEDATTRLIST2",
                                             "BtAnalyzeProtocolParameter2",
                                             "BtServiceSearchAttributeSDDB2",
                                             "BtRefreshSDDB2",
                                             "BtCreateCOMM",
                                             "BtDestroyCOMM",
                                             "BtConnectCOMM2",
                                             "BtDisconnectCOMM",
                                             "BtGetConnectionHandle",
                                             "BtGetLinkQuality",
                                             "BtAssignSCN",
                                             "BtFreeSCN",
                                             "BtGetCOMMInfoList2",
                                             "BtMemAlloc"};
// Fixes the Toshiba list at 33 names. In toshiba, every alias except MemFree, MemAlloc and
// FreeAnalyzedAttrList2 returns BOOL32 and also reports through an int32_t* status out-parameter,
// so a caller has two results to look at. Outputs typed uint8_t** (list, pattern, result,
// analyzed, buffer) hand back a pointer the callee writes. DiscoverRemoteDevice2, ConnectSdp,
// ServiceSearchAttribute2 and RefreshSddb2 end in the same window, message, lParam triple as
// ConnectComm2, but with an int64_t lParam where ConnectComm2 takes a void* event.
static_assert(kToshibaNames.size() == 33);

namespace toshiba {
using OpenApiFn = BOOL32 (*)(HWND64 window, const char* applicationName, int32_t* status);
using CloseApiFn = BOOL32 (*)(int32_t* status);
using ExecBtMngFn = BOOL32 (*)(int32_t* status);
using GetLocalInfo2Fn = BOOL32 (*)(LocalInfo* info, int32_t* status);
using GetLocalDeviceNameFn = BOOL32 (*)(char name[kLocalNameSize], int32_t* status);
using GetClassOfDeviceFn = BOOL32 (*)(uint32_t* classOfDevice, int32_t* status);
using GetRemoteDeviceList2Fn = BOOL32 (*)(uint32_t zero, uint32_t kinds, uint32_t reserved,
                                          uint32_t* count, uint8_t** list, int32_t* status);
using DiscoverRemoteDevice2Fn = BOOL32 (*)(uint8_t** list, uint32_t zero, int32_t* status,
                                           HWND64 window, uint32_t message, int64_t lParam);
using MemFreeFn = BOOL32 (*)(void* block);
using MemAllocFn = void* (*)(uint32_t size, uint32_t flags);
using MakeServiceSearchPattern2Fn = BOOL32 (*)(uint32_t count, const UuidEntry* entries,
                                               uint32_t* length, uint8_t** pattern,
                                               int32_t* status);
using MakeAttributeIdList2Fn = BOOL32 (*)(uint32_t mask, uint32_t* length, uint8_t** list,
                                          int32_t* status);
using ServiceSearchAttributeSddb2Fn = BOOL32 (*)(const uint8_t address[6], uint32_t patternLength,
                                                 const uint8_t* pattern, uint32_t attributesLength,
                                                 const uint8_t* attributes, uint32_t* resultLength,
                                                 uint8_t** result, int32_t* status);
using ConnectSdpFn = BOOL32 (*)(const uint8_t address[6], uint32_t* sdpHandle, int32_t* status,
                                HWND64 window, uint32_t message, int64_t lParam);
using ServiceSearchAttribute2Fn = BOOL32 (*)(uint32_t sdpHandle, uint32_t patternLength,
                                             const uint8_t* pattern, uint32_t attributesLength,
                                             const uint8_t* attributes, uint32_t* resultLength,
                                             uint8_t** result, int32_t* status, HWND64 window,
                                             uint32_t message, int64_t lParam);
using DisconnectSdpFn = BOOL32 (*)(uint32_t sdpHandle, int32_t* status);
using RefreshSddb2Fn = BOOL32 (*)(uint32_t zero, const uint8_t address[6], uint8_t** buffer,
                                  int32_t* status, HWND64 window, uint32_t message, int64_t lParam);
using AnalyzeServiceAttributeLists2Fn = BOOL32 (*)(uint32_t mask, uint32_t resultLength,
                                                   const uint8_t* result, uint8_t** analyzed,
                                                   int32_t* status);
using AnalyzeProtocolParameter2Fn = BOOL32 (*)(const ProtocolEntry* entry,
                                               ProtocolParameter* parameter, int32_t* status);
using FreeAnalyzedAttrList2Fn = BOOL32 (*)(uint8_t* analyzed);
// Virtual COM ports, named "COMn".
using CreateCommFn = BOOL32 (*)(const char* portName, uint32_t zero1, uint32_t zero2,
                                int32_t* status);
using DestroyCommFn = BOOL32 (*)(const char* portName, int32_t* status);
// Returns at once (status pending); the outcome is written to *status and
// *connected (1 when up) on the stack's thread, then kCommConnectDone or
// kCommConnectFailed is posted to window with lParam = event. The outputs
// must live until then, or until BtDisconnectCOMM or BtDestroyCOMM for the
// port, which cancel a connect still pending. Address most significant byte
// first; security 0, 1 authenticate, 3 encrypt.
using ConnectComm2Fn = BOOL32 (*)(const char* portName, const uint8_t address[6], uint8_t channel,
                                  uint32_t mode, uint8_t* connected, uint32_t security,
                                  int32_t* status, HWND64 window, uint32_t message, void* event);
using DisconnectCommFn = BOOL32 (*)(const char* portName, int32_t* status);
// block: the address of the caller's list block (ComListHeader); see there.
using GetCommInfoList2Fn = BOOL32 (*)(uint8_t** block, int32_t* status);
} // namespace toshiba

// ------------------------------------------------- Microsoft control panel
// "irprops.cpl" first, then "bthprops.cpl".
inline constexpr std::array kMsLibraryNames = {"irprops.cpl", "bthprops.cpl"};
// The 17 Microsoft Bluetooth names. Only 8 of them have an alias in ms: radio search, radio and
// device information, and authentication registration and response. SendAuthenticationResponse
// takes the PIN as const char16_t*, a UTF-16 string, so a PIN held as narrow text must be widened
// first. Radio handles travel as int64_t and come back from FindFirstRadio and FindNextRadio
// through int64_t* out-parameters, while FindFirstRadio's void* result is the search handle that
// FindNextRadio and FindRadioClose take. The information calls return uint32_t codes; the search
// calls return BOOL32 or a pointer.
inline constexpr std::array kMsBluetoothNames = {"BluetoothFindFirstRadio",
                                                 "BluetoothFindNextRadio",
                                                 "BluetoothFindRadioClose",
                                                 "BluetoothGetDeviceInfo",
                                                 "BluetoothGetRadioInfo",
                                                 "BluetoothRegisterForAuthentication",
                                                 "BluetoothUnregisterAuthentication",
                                                 "BluetoothSendAuthenticationResponse",
                                                 "BluetoothRemoveDevice",
                                                 "BluetoothSetServiceState",
                                                 "BluetoothUpdateDeviceRecord",
                                                 "BluetoothAuthenticateDevice",
                                                 "BluetoothSdpGetAttributeValue",
                                                 "BluetoothIsDiscoverable",
                                                 "BluetoothIsConnectable",
                                                 "BluetoothEnableDiscovery",
                                                 "BluetoothEnableIncomingConnections"};
// Fixes the Microsoft list at 17 names. GetDeviceInfo takes the radio handle first and fills a
// DeviceInfo, the same type RegisterForAuthentication and SendAuthenticationResponse accept.
// RegisterForAuthentication returns a uint32_t code and writes its registration handle through
// void** registration; that handle is what UnregisterAuthentication takes, and it returns BOOL32
// instead of a code. The void* param given at registration travels with the AuthCallback in the
// same call.
static_assert(kMsBluetoothNames.size() == 17);

namespace ms {
// Radio handles are file descriptors the library opens for the caller, who
// closes each with close(); -1 is none. Search and registration handles are
// the library's own.
using FindFirstRadioFn = void* (*)(const FindRadioParams* params, int64_t* radio);
using FindNextRadioFn = BOOL32 (*)(void* find, int64_t* radio);
using FindRadioCloseFn = BOOL32 (*)(void* find);
using GetRadioInfoFn = uint32_t (*)(int64_t radio, RadioInfo* info);
using GetDeviceInfoFn = uint32_t (*)(int64_t radio, DeviceInfo* info);
using RegisterForAuthenticationFn = uint32_t (*)(const DeviceInfo* device, void** registration,
                                                 AuthCallback callback, void* param);
using UnregisterAuthenticationFn = BOOL32 (*)(void* registration);
using SendAuthenticationResponseFn = uint32_t (*)(int64_t radio, const DeviceInfo* device,
                                                  const char16_t* pin);
} // namespace ms

// ------------------------------------------------------------------- Winsock
inline constexpr const char* kWinsockLibrary = "ws2_32.dll";
// The 23 Winsock names. The A-suffixed ones are the ANSI variants, which is why the ws aliases
// take char* text instead of wide strings. WSAStartup and WSACleanup are kept in
// kWinsockStartNames, and WSAGetLastError and WSASetEvent in kWinsockSystemNames, yet ws below
// still gives types to Startup, Cleanup, SetEvent and GetLastError. Of the names in this list,
// WSASetServiceA, bind, listen, accept, getsockname and getpeername have no alias in ws.
inline constexpr std::array kWinsockNames = {"WSALookupServiceBeginA",
                                             "WSALookupServiceEnd",
                                             "WSALookupServiceNextA",
                                             "WSAAddressToStringA",
                                             "WSACreateEvent",
                                             "WSACloseEvent",
                                             "WSAEventSelect",
                                             "WSAEnumNetworkEvents",
                                             "WSAStringToAddressA",
                                             "WSAWaitForMultipleEvents",
                                             "WSASetServiceA",
                                             "socket",
                                             "closesocket",
                                             "getsockopt",
                                             "setsockopt",
                                             "connect",
                                             "recv",
                                             "send",
                                             "bind",
                                             "listen",
                                             "accept",
                                             "getsockname",
                                             "getpeername"};
// Fixes the main Winsock list at 23; kWinsockStartNames and kWinsockSystemNames after it have no
// size check. Startup takes the requested version as one uint16_t and a uint8_t* buffer that
// WSAStartup fills with its data, typed here as raw bytes. WaitForMultipleEvents takes a count
// with an array of WSAEVENT and a millisecond timeout, so a caller can wait on socket events and
// on an event set through SetEvent in one call. The socket calls pass data as char* with an
// int32_t length and return int32_t.
static_assert(kWinsockNames.size() == 23);
// Called by Load, resolved with the table.
inline constexpr std::array kWinsockStartNames = {"WSAStartup", "WSACleanup"};
// What the Windows program took from the system rather than from Winsock:
// the calling thread's last socket error, and setting an event (to wake a
// thread waiting for it).
inline constexpr std::array kWinsockSystemNames = {"WSAGetLastError", "WSASetEvent"};

namespace ws {
using StartupFn = int32_t (*)(uint16_t version, uint8_t* data);
using CleanupFn = int32_t (*)();
using SocketFn = SOCKET (*)(int32_t family, int32_t type, int32_t protocol);
using CloseSocketFn = int32_t (*)(SOCKET s);
using GetSockOptFn = int32_t (*)(SOCKET s, int32_t level, int32_t name, char* value,
                                 int32_t* length);
using LookupServiceBeginFn = int32_t (*)(const QuerySet* restrictions, uint32_t flags,
                                         void** lookup);
using LookupServiceNextFn = int32_t (*)(void* lookup, uint32_t flags, uint32_t* bufferLength,
                                        QuerySet* results);
using LookupServiceEndFn = int32_t (*)(void* lookup);
using AddressToStringFn = int32_t (*)(const void* address, uint32_t addressLength,
                                      const void* protocolInfo, char* text, uint32_t* textLength);
using StringToAddressFn = int32_t (*)(const char* text, int32_t family, const void* protocolInfo,
                                      void* address, int32_t* length);
using SetSockOptFn = int32_t (*)(SOCKET s, int32_t level, int32_t name, const char* value,
                                 int32_t length);
// Non-blocking once selected for events: WSAEWOULDBLOCK, then FD_CONNECT.
using ConnectFn = int32_t (*)(SOCKET s, const void* address, int32_t length);
using SendFn = int32_t (*)(SOCKET s, const char* data, int32_t length, int32_t flags);
using RecvFn = int32_t (*)(SOCKET s, char* data, int32_t length, int32_t flags);
using CreateEventFn = WSAEVENT (*)();
using CloseEventFn = BOOL32 (*)(WSAEVENT event);
using SetEventFn = BOOL32 (*)(WSAEVENT event);
using EventSelectFn = int32_t (*)(SOCKET s, WSAEVENT event, int32_t networkEvents);
// Returns the recorded events and resets the event (when given).
using EnumNetworkEventsFn = int32_t (*)(SOCKET s, WSAEVENT event, NetworkEvents* events);
using WaitForMultipleEventsFn = uint32_t (*)(uint32_t count, const WSAEVENT* events, BOOL32 waitAll,
                                             uint32_t timeoutMs, BOOL32 alertable);
using GetLastErrorFn = int32_t (*)();
} // namespace ws

// --------------------------------------------------------------- ActiveSync
inline constexpr const char* kRapiLibrary = "RAPI.DLL";
// The 63 names of the ActiveSync library named by kRapiLibrary, covering remote files, databases,
// registry, windows, processes and system information. Only CeRapiUninit gets a signature in this
// header; the other 62 have none here. The list holds both CeRapiInit and CeRapiInitEx, and both
// GetRapiError and CeGetLastError, so each name of a pair is listed on its own.
inline constexpr std::array kRapiNames = {"CeRapiInit",
                                          "CeRapiUninit",
                                          "CeFindAllFiles",
                                          "CeRapiFreeBuffer",
                                          "CeRapiInitEx",
                                          "CeCreateDatabase",
                                          "CeDeleteDatabase",
                                          "CeDeleteRecord",
                                          "CeFindFirstDatabase",
                                          "CeFindNextDatabase",
                                          "CeOidGetInfo",
                                          "CeOpenDatabase",
                                          "CeReadRecordProps",
                                          "CeSeekDatabase",
                                          "CeSetDatabaseInfo",
                                          "CeWriteRecordProps",
                                          "CeFindFirstFile",
                                          "CeFindNextFile",
                                          "CeFindClose",
                                          "CeGetFileAttributes",
                                          "CeSetFileAttributes",
                                          "CeCreateFile",
                                          "CeReadFile",
                                          "CeWriteFile",
                                          "CeCloseHandle",
                                          "CeFindAllDatabases",
                                          "CeGetLastError",
                                          "GetRapiError",
                                          "CeSetFilePointer",
                                          "CeSetEndOfFile",
                                          "CeCreateDirectory",
                                          "CeRemoveDirectory",
                                          "CeCreateProcess",
                                          "CeMoveFile",
                                          "CeCopyFile",
                                          "CeDeleteFile",
                                          "CeGetFileSize",
                                          "CeRegOpenKeyEx",
                                          "CeRegEnumKeyEx",
                                          "CeRegCreateKeyEx",
                                          "CeRegCloseKey",
                                          "CeRegDeleteKey",
                                          "CeRegEnumValue",
                                          "CeRegDeleteValue",
                                          "CeRegQueryInfoKey",
                                          "CeRegQueryValueEx",
                                          "CeRegSetValueEx",
                                          "CeGetStoreInformation",
                                          "CeGetSystemMetrics",
                                          "CeGetDesktopDeviceCaps",
                                          "CeGetSystemInfo",
                                          "CeSHCreateShortcut",
                                          "CeSHGetShortcutTarget",
                                          "CeCheckPassword",
                                          "CeGetFileTime",
                                          "CeSetFileTime",
                                          "CeGetVersionEx",
                                          "CeGetWindow",
                                          "CeGetWindowLong",
                                          "CeGetWindowText",
                                          "CeGetClassName",
                                          "CeGlobalMemoryStatus",
                                          "CeGetSystemPowerStatusEx"};
// Fixes the RAPI list at 63 names, the longest array here. With the five other asserts the header
// checks 23 + 21 + 33 + 17 + 23 + 63 = 180 names by count. RapiUninitFn, the one RAPI alias, sits
// outside any inner namespace, unlike the bluesoleil, widcomm, toshiba, ms and ws aliases; it
// takes no arguments and returns int32_t.
static_assert(kRapiNames.size() == 63);
using RapiUninitFn = int32_t (*)();

} // namespace tumoli::bluetooth::abi
