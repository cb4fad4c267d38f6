/*
 * Opens links to a remote device through four emulated Bluetooth stacks, calling their exported
 * entry points by name, and wraps each open link in an OpenLink. BlueSoleil, WidComm and Toshiba
 * give a virtual COM port opened raw and exclusive (PortLink); Microsoft gives a Winsock socket
 * read through its event (SocketLink). Connect starts the chosen stack once, then runs that
 * stack's connect sequence, which hands the link a disconnect callable undoing what it set up, so
 * destroying the link releases the port, association or socket. StackEntry loads each library
 * lazily under a mutex and, when the library exports the attach symbol, gives it a host whose post
 * hook records posts and completes pending Toshiba connects.
 */
#include "stack_caller.h"

#include "bluetooth/stack/conversions.h"
#include "platform/com_port_folder.h"
#include "platform/dynamic_library.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tumoli::test {
namespace {

namespace abi = bluetooth::abi;
namespace bs = abi::bluesoleil;
namespace wd = abi::widcomm;
namespace ts = abi::toshiba;
namespace ws = abi::ws;
using Clock = std::chrono::steady_clock;

// The message BtConnectCOMM2 is asked to post on completion; PostToWindow signals a Completion
// only for this message.
constexpr uint32_t kToshibaConnectMessage = 0x0FC5;
// The window handle given to BtOpenAPI and BtConnectCOMM2; PostToWindow ignores posts to any other
// window and returns 0 for them.
constexpr abi::HWND64 kWindow = 1;

// Guards stackFolder and libraries; each library is loaded once per name and stays in the map for
// the rest of the run, so later lookups reuse it.
std::mutex librariesMutex;
std::string stackFolder;
std::map<std::string, std::unique_ptr<platform::DynamicLibrary>> libraries;

// A Toshiba connect's event: signalled by the window's handler.
struct Completion {
    // connected and status are filled by the stack through the pointers given to BtConnectCOMM2,
    // while signalled is set by PostToWindow; the condition variable lets Toshiba wait for that
    // post.
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    uint8_t connected = 0;
    int32_t status = 0;
};

// The wParam of every post to kWindow, as hex text, in arrival order; ToshibaPosts returns a copy.
std::mutex postsMutex;
std::vector<std::string> posts;

// The program's post hook: the window handles BFM_TOSHIBA_CONNECT by
// signalling the event in lParam.
int32_t PostToWindow(uint64_t window, uint32_t message, uint64_t wParam, int64_t lParam) {
    if (window != kWindow) return 0;
    {
        std::lock_guard lock(postsMutex);
        char text[16];
        // For example a wParam of 0x1A is recorded as "1A".
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(wParam));
        posts.push_back(text);
    }
    // Only the done or failed notice of the connect message signals; lParam is then taken as the
    // Completion pointer that Toshiba passed to BtConnectCOMM2, so the wait there wakes whichever
    // way the connect ended.
    if (message == kToshibaConnectMessage &&
        (wParam == ts::kCommConnectDone || wParam == ts::kCommConnectFailed)) {
        auto* c = reinterpret_cast<Completion*>(lParam);
        std::lock_guard lock(c->mutex);
        c->signalled = true;
        c->changed.notify_all();
    }
    return 1;
}

// Expands a 16-bit UUID through UUIDFromShort into the stacks' Guid layout, copying the 8-byte
// tail separately.
abi::Guid GuidOf(uint16_t shortUuid) {
    const bluetooth::TGUID g = bluetooth::UUIDFromShort(shortUuid);
    abi::Guid out{g.D1, g.D2, g.D3, {}};
    std::memcpy(out.Data4, g.D4.data(), 8);
    return out;
}

// Trimmed and upper-cased, as the program compares port names.
std::string Canonical(std::string name) {
    // Only spaces are trimmed, so " com3 " becomes "COM3" but a tab would stay.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    while (!name.empty() && name.front() == ' ')
        name.erase(0, 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Clamped at 0 so an overdue deadline gives poll a zero wait instead of a negative one, which poll
// treats as waiting forever.
int MsLeft(Clock::time_point deadline) {
    return static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// A virtual COM port opened as the program opens one.
class PortLink : public OpenLink {
public:
    PortLink(int number, int fd, std::function<void()> disconnect)
        : number_(number), fd_(fd), disconnect_(std::move(disconnect)) {}
    ~PortLink() override { Disconnect(); }

    // Opens non-blocking with TIOCEXCL, so a second open of the same port fails while this one is
    // held; then sets raw mode and flushes both directions. On failure it closes any fd, puts the
    // path and errno text in error and returns -1.
    static int OpenPort(int number, std::string& error) {
        const std::string path = platform::ComPortLinkPath(number);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &t) != 0) {
            error = path + ": " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return -1;
        }
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        ::tcflush(fd, TCIOFLUSH);
        return fd;
    }

    // One deadline covers the whole write: partial writes continue from where they stopped, and
    // EAGAIN or a zero write waits for POLLOUT only for the time left. Any other error or a
    // timed-out poll returns false.
    bool Write(std::string_view bytes, int timeoutMs) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN) return false;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
        }
        return true;
    }

    // A single poll then a single read of up to 64 KiB. nullopt means nothing arrived in time (or
    // a spurious wake gave EAGAIN); an empty string means the port hung up, which is how ReadBytes
    // and ReadToEnd detect the end.
    std::optional<std::string> Read(int timeoutMs) override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        char buf[65536];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) return std::string(buf, static_cast<size_t>(n));
        if (n < 0 && errno == EAGAIN) return std::nullopt;
        return std::string(); // hung up: 0 or EIO
    }

    // Repeat calls do nothing more: the fd is marked closed and the callback cleared, so the
    // destructor after an explicit Disconnect does not release the port twice.
    void Disconnect() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (disconnect_) disconnect_();
        disconnect_ = nullptr;
    }
    int ComPort() const override { return number_; }

private:
    int number_;
    int fd_;
    std::function<void()> disconnect_;
};

// A socket of the Microsoft stack, read the way the program's reader does.
class SocketLink : public OpenLink {
public:
    SocketLink(ws::SOCKET s, ws::WSAEVENT event) : s_(s), event_(event) {}
    ~SocketLink() override { Disconnect(); }

    // The timeout is not used; a send returning 0 or less ends the write with false.
    bool Write(std::string_view bytes, int) override {
        static const auto send = Entry<ws::SendFn>("ws2_32.dll", "send");
        while (!bytes.empty()) {
            const int32_t n = send(s_, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Each wake enumerates the socket's events and reads at most 512 bytes. A close is latched in
    // ended_: data that came with the close is returned first and every later call returns an
    // empty string at once. A wake with neither data nor close, such as a lone connect event,
    // loops for the time left.
    std::optional<std::string> Read(int timeoutMs) override {
        static const auto enumerate =
            Entry<ws::EnumNetworkEventsFn>("ws2_32.dll", "WSAEnumNetworkEvents");
        static const auto recv = Entry<ws::RecvFn>("ws2_32.dll", "recv");
        if (ended_) return std::string();
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            pollfd p{ws::EventDescriptor(event_), POLLIN, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) return std::nullopt;
            ws::NetworkEvents events{};
            if (enumerate(s_, event_, &events) != 0) return std::string();
            std::string data;
            if (events.Events & ws::kFdRead) {
                char buf[512]; // the program's ReadBuffer
                const int32_t n = recv(s_, buf, sizeof buf, 0);
                if (n > 0) data.assign(buf, static_cast<size_t>(n));
            }
            if (events.Events & ws::kFdClose) {
                ended_ = true;
                closeError_ = events.ErrorCode[ws::kFdCloseBit];
            }
            if (!data.empty() || ended_) return data;
        }
    }

    // Event selection is cleared before the event and socket are closed; resetting s_ makes repeat
    // calls and the destructor no-ops.
    void Disconnect() override {
        if (s_ == ws::kInvalidSocket) return;
        Entry<ws::EventSelectFn>("ws2_32.dll", "WSAEventSelect")(s_, event_, 0);
        Entry<ws::CloseEventFn>("ws2_32.dll", "WSACloseEvent")(event_);
        Entry<ws::CloseSocketFn>("ws2_32.dll", "closesocket")(s_);
        s_ = ws::kInvalidSocket;
    }
    int ComPort() const override { return 0; }

private:
    ws::SOCKET s_;
    ws::WSAEVENT event_;
    bool ended_ = false;
    int32_t closeError_ = 0;
};

// Starts each stack once, as the program's loader does when it finds it;
// later connects read a changed world file themselves.
void StartOnce(Stack stack) {
    // One flag per Stack value, so each stack's start call runs once per process whatever thread
    // connects first; the start calls' results are not checked.
    static std::once_flag started[4];
    std::call_once(started[static_cast<int>(stack)], [stack] {
        int32_t status = 0;
        uint8_t data[ws::kWsaDataSize] = {};
        switch (stack) {
        case Stack::BlueSoleil:
            Entry<bs::InitializeLibraryFn>("btfunc.dll", "BT_InitializeLibrary")();
            break;
        case Stack::WidComm:
            Entry<wd::InitDllFn>("wdthunk.dll", "WD_InitDLL")();
            break;
        case Stack::Toshiba:
            Entry<ts::OpenApiFn>("TosBtAPI.dll", "BtOpenAPI")(kWindow, "KestBTtest", &status);
            break;
        case Stack::Microsoft:
            // Requests Winsock version 2.2.
            Entry<ws::StartupFn>("ws2_32.dll", "WSAStartup")(0x0202, data);
            break;
        }
    });
}

// The stack fills the COM index into service and the connection handle into handle; the disconnect
// lambda is built after the call so it captures the filled handle. If the port cannot be opened
// the service is disconnected before returning.
std::unique_ptr<OpenLink> BlueSoleil(const ConnectRequest& r, std::string& error) {
    const char* lib = "btfunc.dll";
    bs::DeviceInfo device{};
    device.Size = sizeof device;
    const auto address = bluetooth::TextToAddress(r.Address);
    std::memcpy(device.Address, address.data(), 6);
    bs::SppExService service{};
    service.Size = sizeof service;
    service.ClassUuid = GuidOf(r.ServiceClass);
    service.Channel = static_cast<uint8_t>(r.Channel);
    uint32_t handle = 0;
    const uint32_t result =
        Entry<bs::ConnectSppExServiceFn>(lib, "BT_ConnectSPPExService")(&device, &service, &handle);
    const auto disconnect = [handle] {
        Entry<bs::DisconnectSppExServiceFn>("btfunc.dll", "BT_DisconnectSPPExService")(handle);
    };
    if (result != bs::kSuccess) {
        error = "BlueSoleil " + std::to_string(result);
        return nullptr;
    }
    const int fd = PortLink::OpenPort(service.ComIndex, error);
    if (fd < 0) {
        disconnect();
        return nullptr;
    }
    return std::make_unique<PortLink>(service.ComIndex, fd, disconnect);
}

// The class GUID is passed as four 32-bit words. An association that opens but reports the device
// not connected is undone: the fd is closed and the association removed, so no port is left
// behind.
std::unique_ptr<OpenLink> WidComm(const ConnectRequest& r, std::string& error) {
    const char* lib = "wdthunk.dll";
    const auto address = bluetooth::TextToAddress(r.Address);
    const abi::Guid guid = GuidOf(r.ServiceClass);
    uint32_t words[4];
    std::memcpy(words, &guid, sizeof words);
    uint16_t port = 0;
    if (!Entry<wd::CreateComPortAssociationFn>(lib, "WD_CreateCOMPortAssociation")(
            address.data(), words, "", r.Encrypt ? wd::kSecurityEncrypt : 0, r.ServiceClass,
            &port)) {
        error = "association refused";
        return nullptr;
    }
    const auto disconnect = [port] {
        Entry<wd::RemoveComPortAssociationFn>("wdthunk.dll", "WD_RemoveCOMPortAssociation")(port);
    };
    const int fd = PortLink::OpenPort(port, error);
    if (fd >= 0 &&
        !Entry<wd::IsRemoteDeviceConnectedFn>(lib, "WD_IsRemoteDeviceConnected")(address.data())) {
        error = "not connected";
        ::close(fd);
        disconnect();
        return nullptr;
    }
    if (fd < 0) {
        disconnect();
        return nullptr;
    }
    return std::make_unique<PortLink>(port, fd, disconnect);
}

// Picks the first COM number from 2 to 255 that the stack does not list and that BtCreateCOMM
// accepts, connects it with a posted completion, and waits for that post. Destroying the port
// undoes every failure after creation; the final disconnect also calls BtDisconnectCOMM when the
// stack reported the link connected.
std::unique_ptr<OpenLink> Toshiba(const ConnectRequest& r, std::string& error) {
    const char* lib = "TosBtAPI.dll";
    int32_t status = 0;
    // The ports the stack lists already, then the first free number from 2.
    const std::vector<std::string> listed = ToshibaComList();
    std::string name;
    int number = 0;
    for (int n = 2; n <= 255 && number == 0; ++n) {
        name = "COM" + std::to_string(n);
        bool taken = false;
        for (const auto& l : listed)
            taken = taken || Canonical(l) == name;
        // Short-circuit: a listed name is never passed to BtCreateCOMM.
        if (!taken && Entry<ts::CreateCommFn>(lib, "BtCreateCOMM")(name.c_str(), 0, 0, &status))
            number = n;
    }
    if (number == 0) {
        error = "no COM port";
        return nullptr;
    }
    const auto destroy = [name] {
        int32_t s;
        Entry<ts::DestroyCommFn>("TosBtAPI.dll", "BtDestroyCOMM")(name.c_str(), &s);
    };
    auto completion = std::make_shared<Completion>();
    // The Toshiba call takes the address bytes in reverse order.
    const auto address = bluetooth::ReverseAddress(bluetooth::TextToAddress(r.Address));
    if (!Entry<ts::ConnectComm2Fn>(lib, "BtConnectCOMM2")(
            name.c_str(), address.data(), static_cast<uint8_t>(r.Channel), 3,
            &completion->connected, r.Encrypt ? 3 : 0, &completion->status, kWindow,
            kToshibaConnectMessage, completion.get())) {
        error = "Toshiba " + std::to_string(completion->status);
        destroy();
        return nullptr;
    }
    {
        // The predicate makes a post that arrived before the wait began count, and spurious wakes
        // keep waiting.
        std::unique_lock lock(completion->mutex);
        if (!completion->changed.wait_for(lock, std::chrono::milliseconds(r.ConnectTimeOutMs),
                                          [&] { return completion->signalled; })) {
            lock.unlock();
            error = "no completion";
            destroy(); // cancels the connect still pending
            return nullptr;
        }
    }
    // A signalled connect can still have failed; a negative status is treated as refusal.
    if (completion->status < 0) {
        error = "Toshiba " + std::to_string(completion->status);
        destroy();
        return nullptr;
    }
    const auto disconnect = [name, completion, destroy] {
        int32_t s;
        if (completion->connected)
            Entry<ts::DisconnectCommFn>("TosBtAPI.dll", "BtDisconnectCOMM")(name.c_str(), &s);
        destroy();
    };
    const int fd = PortLink::OpenPort(number, error);
    if (fd < 0) {
        disconnect();
        return nullptr;
    }
    return std::make_unique<PortLink>(number, fd, disconnect);
}

// Creates an RFCOMM socket, asks for encryption or authentication, fills the address with the
// class and channel, selects read, connect and close on an event, then connects without blocking
// and waits on the event up to ConnectTimeOutMs. The link is made before connecting, so each early
// return closes socket and event through its destructor.
std::unique_ptr<OpenLink> Microsoft(const ConnectRequest& r, std::string& error) {
    const char* lib = "ws2_32.dll";
    const auto lastError = Entry<ws::GetLastErrorFn>(lib, "WSAGetLastError");
    const ws::SOCKET s =
        Entry<ws::SocketFn>(lib, "socket")(ws::kAfBth, ws::kSockStream, ws::kBthProtoRfcomm);
    if (s == ws::kInvalidSocket) {
        error = "Winsock " + std::to_string(lastError());
        return nullptr;
    }
    const auto setOption = Entry<ws::SetSockOptFn>(lib, "setsockopt");
    const int32_t one = 1;
    setOption(s, ws::kSolRfcomm, r.Encrypt ? ws::kSoBthEncrypt : ws::kSoBthAuthenticate,
              reinterpret_cast<const char*>(&one), 4);
    ws::SockAddrBth sa{};
    int32_t length = sizeof sa;
    Entry<ws::StringToAddressFn>(lib, "WSAStringToAddressA")(r.Address.c_str(), ws::kAfBth, nullptr,
                                                             &sa, &length);
    sa.ServiceClassId = GuidOf(r.ServiceClass);
    sa.Port = static_cast<uint32_t>(r.Channel);
    const ws::WSAEVENT event = Entry<ws::CreateEventFn>(lib, "WSACreateEvent")();
    Entry<ws::EventSelectFn>(lib, "WSAEventSelect")(s, event,
                                                    ws::kFdRead | ws::kFdConnect | ws::kFdClose);
    auto link = std::make_unique<SocketLink>(s, event);
    Entry<ws::ConnectFn>(lib, "connect")(s, &sa, sizeof sa); // non-blocking: not looked at
    pollfd p{ws::EventDescriptor(event), POLLIN, 0};
    if (::poll(&p, 1, r.ConnectTimeOutMs) <= 0) {
        // A timeout is reported as 10060, the Winsock timed-out code.
        error = "Winsock 10060";
        return nullptr;
    }
    ws::NetworkEvents events{};
    Entry<ws::EnumNetworkEventsFn>(lib, "WSAEnumNetworkEvents")(s, event, &events);
    if (!(events.Events & ws::kFdConnect) || events.ErrorCode[ws::kFdConnectBit] != 0) {
        error = "Winsock " + std::to_string(events.ErrorCode[ws::kFdConnectBit]);
        return nullptr;
    }
    // After the connect, send and receive time out after 30 s and both buffers are set to 512
    // bytes.
    for (const auto& [option, value] : {std::pair{ws::kSoRcvTimeo, 30000},
                                        {ws::kSoSndTimeo, 30000},
                                        {ws::kSoRcvBuf, 512},
                                        {ws::kSoSndBuf, 512}})
        setOption(s, ws::kSolSocket, option, reinterpret_cast<const char*>(&value), 4);
    return link;
}

} // namespace

// An out-of-range value gives an empty name.
const char* StackName(Stack stack) {
    switch (stack) {
    case Stack::BlueSoleil:
        return "bluesoleil";
    case Stack::WidComm:
        return "widcomm";
    case Stack::Toshiba:
        return "toshiba";
    case Stack::Microsoft:
        return "microsoft";
    }
    return "";
}

void SetStackFolder(const std::string& folder) {
    std::lock_guard lock(librariesMutex);
    stackFolder = folder;
}

// A failed load leaves a null entry in the map, so the next lookup of that library tries again;
// the attach call runs only on the load that succeeds.
void* StackEntry(const char* library, const char* name) {
    std::lock_guard lock(librariesMutex);
    auto& lib = libraries[library];
    if (!lib) {
        lib = platform::DynamicLibrary::Load(library, {stackFolder}, platform::Unloading::Never);
        if (!lib) return nullptr;
        if (auto attach =
                reinterpret_cast<abi::KestStackAttachFn>(lib->Symbol(abi::kStackAttachName))) {
            const abi::KestStackHost host{sizeof(abi::KestStackHost), &PostToWindow, 0};
            attach(&host);
        }
    }
    return lib->Symbol(name);
}

// Stops at count bytes or at the first timeout or hang-up; pieces are not split, so the result may
// be longer or shorter than count.
std::string OpenLink::ReadBytes(size_t count, int timeoutMs) {
    std::string out;
    while (out.size() < count) {
        const auto piece = Read(timeoutMs);
        if (!piece || piece->empty()) break;
        out += *piece;
    }
    return out;
}

// True only when the link hung up; on a timeout it returns false with what arrived so far already
// in out.
bool OpenLink::ReadToEnd(std::string& out, int timeoutMs) {
    while (true) {
        const auto piece = Read(timeoutMs);
        if (!piece) return false;
        if (piece->empty()) return true;
        out += *piece;
    }
}

// The stack is started before its first connect.
std::unique_ptr<OpenLink> Connect(Stack stack, const ConnectRequest& request, std::string& error) {
    StartOnce(stack);
    switch (stack) {
    case Stack::BlueSoleil:
        return BlueSoleil(request, error);
    case Stack::WidComm:
        return WidComm(request, error);
    case Stack::Toshiba:
        return Toshiba(request, error);
    case Stack::Microsoft:
        return Microsoft(request, error);
    }
    return nullptr;
}

// The stack may replace the block, since it gets its address, so the pointer freed is the one it
// hands back. Names start after the header at entrySize steps, each read up to the PortName
// field's size so an unterminated name stays in bounds.
std::vector<std::string> ToshibaComList() {
    const char* lib = "TosBtAPI.dll";
    // The block's header: a count, the entry size (29 on the way in), a word.
    auto* block = static_cast<uint8_t*>(Entry<ts::MemAllocFn>(lib, "BtMemAlloc")(33, 1));
    std::memset(block, 0, 33);
    const uint32_t entrySize = sizeof(ts::ComEntry);
    std::memcpy(block + 4, &entrySize, 4);
    std::vector<std::string> names;
    int32_t status = 0;
    if (Entry<ts::GetCommInfoList2Fn>(lib, "BtGetCOMMInfoList2")(&block, &status)) {
        uint32_t count;
        std::memcpy(&count, block, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const char* name =
                reinterpret_cast<const char*>(block + sizeof(ts::ComListHeader) + i * entrySize);
            names.emplace_back(name, ::strnlen(name, sizeof(ts::ComEntry::PortName)));
        }
    }
    Entry<ts::MemFreeFn>(lib, "BtMemFree")(block);
    return names;
}

// Returns a copy taken under the lock, so callers never see the vector while a post is appended.
std::vector<std::string> ToshibaPosts() {
    std::lock_guard lock(postsMutex);
    return posts;
}

// Counts the entries of /proc/self/fd, one per open descriptor of the process.
int OpenDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Counts the entries of /proc/self/task, one per thread of the process.
int Threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace tumoli::test
