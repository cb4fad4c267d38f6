#pragma once
// The Winsock calls the socket stack libraries (the emulated one, the one
// over BlueZ) answer alike, over the shared socket table: each library's
// entry point with the Windows name checks what is its own (a fault it
// plays, whether its radio is there) and hands the rest here. Failures set
// the calling thread's last error (WSAGetLastError) and give the Windows
// failure result.
//
// Included by the entry points, so nothing here may bring in a system
// socket header.

#include "bluetooth/stack/bluetooth_address.h"
#include "bluetooth/stack/stack_abi.h"
#include "bluetooth/stack/stack_entry_points.h"
#include "platform/socket_errors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tumoli::winsock {

namespace ws = bluetooth::abi::ws;
using BOOL32 = bluetooth::abi::BOOL32;
using bluetooth::TBFAddress;

// The address as the 48-bit number the socket calls carry, and back.
using bluetooth::AddressFromValue;
using bluetooth::AddressValue;

inline constexpr int32_t kWsaENoMore = platform::WSA_E_NO_MORE,
                         kWsaVerNotSupported = platform::WSAVERNOTSUPPORTED;

// The last error of this thread.
int32_t LastError();
// Sets it and gives SOCKET_ERROR (or INVALID_SOCKET); 0 for no error.
int32_t Fail(int32_t error);
ws::SOCKET FailSocket(int32_t error);
int32_t Outcome(int32_t error);

// Stops the process when these names were loaded where they would stand in
// for the C library's (linked into a program, or opened RTLD_GLOBAL):
// `ownStartup` is the library's own WSAStartup.
void RefuseGlobalLoading(const void* ownStartup);

// WSAStartup's and WSACleanup's common part; socket calls need Started().
int32_t Startup(uint16_t version, uint8_t* data);
int32_t Cleanup();
bool Started();

int32_t CloseSocket(ws::SOCKET s);
int32_t SetSockOpt(ws::SOCKET s, int32_t level, int32_t name, const char* value, int32_t length);
int32_t GetSockOpt(ws::SOCKET s, int32_t level, int32_t name, char* value, int32_t* length);
int32_t Recv(ws::SOCKET s, char* data, int32_t length, int32_t flags);
int32_t Send(ws::SOCKET s, const char* data, int32_t length, int32_t flags);
int32_t PeerName(ws::SOCKET s, void* address, int32_t* length);
// The peer must be connected; `local` is the radio's address to give.
int32_t SockName(ws::SOCKET s, const TBFAddress& local, void* address, int32_t* length);
// A Bluetooth socket address of the device and port, at `address`.
int32_t PutAddress(const TBFAddress& device, uint32_t port, void* address, int32_t* length);

ws::WSAEVENT CreateEvent();
BOOL32 CloseEvent(ws::WSAEVENT event);
BOOL32 SetEvent(ws::WSAEVENT event);
int32_t EventSelect(ws::SOCKET s, ws::WSAEVENT event, int32_t networkEvents);
int32_t EnumNetworkEvents(ws::SOCKET s, ws::WSAEVENT event, ws::NetworkEvents* events);
uint32_t WaitForMultipleEvents(uint32_t count, const ws::WSAEVENT* events, BOOL32 waitAll,
                               uint32_t timeoutMs);

// "(XX:XX:XX:XX:XX:XX)" of a Bluetooth socket address.
int32_t AddressToString(const void* address, uint32_t length, char* text, uint32_t* textLength);

// A lookup's results, handed out one by one.
struct LookupResult {
    std::string Name; // the service instance name, system code page
    std::optional<TBFAddress> Remote;
    std::vector<uint8_t> Blob; // a raw SDP record
};
// The buffer size the result needs to be handed out.
size_t QueryResultSize(const LookupResult& result);
struct Lookup {
    std::vector<LookupResult> Results;
    size_t Next = 0;
};
int32_t LookupNext(void* lookup, uint32_t* bufferLength, ws::QuerySet* results);
int32_t LookupEnd(void* lookup);

} // namespace tumoli::winsock
