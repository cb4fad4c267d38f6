// The Winsock entry points both socket stack libraries answer alike,
// compiled into each of them (the emulated "ws2_32.so" and the one over
// BlueZ); each library's own file has the rest. These names are the C
// library's too: no system socket header may be included here.

#include "bluetooth/winsock/winsock_calls.h"
#include "platform/socket_errors.h"

using namespace tumoli::winsock;
using namespace tumoli::platform; // the WSAE* numbers

extern "C" {

// The last clean-up closes every socket still open, as Windows does.
int32_t WSACleanup() {
    // Each entry point forwards its arguments to the tumoli::winsock call of the same role and
    // returns its result; extern "C" keeps the names unmangled, as the Winsock exports are.
    return Cleanup();
}

int32_t getsockopt(ws::SOCKET s, int32_t level, int32_t name, char* value, int32_t* length) {
    // As in Winsock, length is both the room given for value and the size written back.
    return GetSockOpt(s, level, name, value, length);
}

int32_t recv(ws::SOCKET s, char* data, int32_t length, int32_t flags) {
    return Recv(s, data, length, flags);
}

int32_t send(ws::SOCKET s, const char* data, int32_t length, int32_t flags) {
    return Send(s, data, length, flags);
}

int32_t getpeername(ws::SOCKET s, void* address, int32_t* length) {
    // length is read and written back, as for getsockopt.
    return PeerName(s, address, length);
}

// These stacks connect only; they serve nothing.
int32_t bind(ws::SOCKET, const void*, int32_t) {
    return Fail(WSAEOPNOTSUPP);
}
int32_t listen(ws::SOCKET, int32_t) {
    return Fail(WSAEOPNOTSUPP);
}
ws::SOCKET accept(ws::SOCKET, void*, int32_t*) {
    // accept returns a socket handle, so it fails through FailSocket rather than Fail.
    return FailSocket(WSAEOPNOTSUPP);
}
// Registering a service is refused for the same reason: nothing here serves.
int32_t WSASetServiceA(const void*, int32_t, uint32_t) {
    return Fail(WSAEOPNOTSUPP);
}

ws::WSAEVENT WSACreateEvent() {
    return CreateEvent();
}

BOOL32 WSACloseEvent(ws::WSAEVENT event) {
    return CloseEvent(event);
}

BOOL32 WSASetEvent(ws::WSAEVENT event) {
    return SetEvent(event);
}

int32_t WSAEventSelect(ws::SOCKET s, ws::WSAEVENT event, int32_t networkEvents) {
    return EventSelect(s, event, networkEvents);
}

int32_t WSAEnumNetworkEvents(ws::SOCKET s, ws::WSAEVENT event, ws::NetworkEvents* events) {
    return EnumNetworkEvents(s, event, events);
}

uint32_t WSAWaitForMultipleEvents(uint32_t count, const ws::WSAEVENT* events, BOOL32 waitAll,
                                  uint32_t timeoutMs, BOOL32) {
    // The last flag has no name and is not passed on; only count, events, waitAll and the time-out
    // reach the wait.
    return WaitForMultipleEvents(count, events, waitAll, timeoutMs);
}

int32_t WSAGetLastError() {
    return LastError();
}

int32_t WSAAddressToStringA(const void* address, uint32_t length, const void*, char* text,
                            uint32_t* textLength) {
    // The third argument is not passed on; the text comes from address and length alone.
    return AddressToString(address, length, text, textLength);
}

int32_t WSALookupServiceNextA(void* lookup, uint32_t, uint32_t* bufferLength,
                              ws::QuerySet* results) {
    // The unnamed second argument is not passed on.
    return LookupNext(lookup, bufferLength, results);
}

int32_t WSALookupServiceEnd(void* lookup) {
    return LookupEnd(lookup);
}

} // extern "C"

// Each assertion checks that an entry point's type equals the ws function-pointer type of that
// name, so a signature change here stops the build instead of reaching callers through a
// mismatched pointer; only the entry points listed are checked.
static_assert(std::is_same_v<decltype(&WSACleanup), ws::CleanupFn>);
static_assert(std::is_same_v<decltype(&getsockopt), ws::GetSockOptFn>);
static_assert(std::is_same_v<decltype(&recv), ws::RecvFn>);
static_assert(std::is_same_v<decltype(&send), ws::SendFn>);
static_assert(std::is_same_v<decltype(&WSACreateEvent), ws::CreateEventFn>);
static_assert(std::is_same_v<decltype(&WSACloseEvent), ws::CloseEventFn>);
static_assert(std::is_same_v<decltype(&WSASetEvent), ws::SetEventFn>);
static_assert(std::is_same_v<decltype(&WSAEventSelect), ws::EventSelectFn>);
static_assert(std::is_same_v<decltype(&WSAEnumNetworkEvents), ws::EnumNetworkEventsFn>);
static_assert(std::is_same_v<decltype(&WSAWaitForMultipleEvents), ws::WaitForMultipleEventsFn>);
static_assert(std::is_same_v<decltype(&WSAGetLastError), ws::GetLastErrorFn>);
static_assert(std::is_same_v<decltype(&WSAAddressToStringA), ws::AddressToStringFn>);
static_assert(std::is_same_v<decltype(&WSALookupServiceNextA), ws::LookupServiceNextFn>);
static_assert(std::is_same_v<decltype(&WSALookupServiceEnd), ws::LookupServiceEndFn>);

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H)
#error "a system socket header reached the Winsock entry points"
#endif
