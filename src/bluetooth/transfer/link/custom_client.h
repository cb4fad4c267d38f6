#pragma once
// The client component: opens a byte-stream link to a phone over the
// transport it is set to (Bluetooth through the installed stack, IrDA, a COM
// port), keeps a reader on the link, and offers Read and Write.
//
// Threads: the thread that creates the client owns it. Open, Close, Read,
// Write and the setters run there; OnData and OnDisconnect fire there (from
// the client's window, or from Close). The reader thread only collects bytes
// and posts requests to the window: a link that drops between calls is closed
// by the owning thread when its loop handles that request, so nothing is ever
// freed under a running read or write.

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/stack/layer_messages.h"
#include "bluetooth/transfer/link/client_link.h"
#include "bluetooth/transfer/link/client_reader.h"
#include "bluetooth/transfer/link/client_transports.h"
#include "platform/message_loop.h"
#include "platform/outgoing_buffer.h"
#include "platform/waitable_event.h"

#include <functional>
#include <map>
#include <memory>
#include <span>

namespace tumoli::bluetooth {

class TBFCustomClient;

// The open steps: each way of reaching a phone gives the client an open link
// or raises. The program's paths go through the Bluetooth stacks and the COM
// port table; tests and tools hand in their own (a socketpair, TCP).
class ClientPaths {
public:
    virtual ~ClientPaths() = default;
    virtual std::unique_ptr<ClientLink> OpenLink(TBFCustomClient& client) = 0;
};

using TBFClientEvent = std::function<void(TBFCustomClient& sender)>;

class TBFCustomClient : public TransportOwner, private ReaderHost {
public:
    explicit TBFCustomClient(ClientPaths& paths);
    ~TBFCustomClient() override;
    TBFCustomClient(const TBFCustomClient&) = delete;
    TBFCustomClient& operator=(const TBFCustomClient&) = delete;

    TBFAPITransport Transport() const { return transport_; }
    void SetTransport(TBFAPITransport value);
    TBFBluetoothClientTransport& BluetoothTransport() { return bluetooth_; }
    TBFCOMPortClientTransport& COMPortTransport() { return comPort_; }
    TBFIrDAClientTransport& IrDATransport() { return irda_; }

    uint32_t ConnectTimeOut() const { return connectTimeOut_; }
    void SetConnectTimeOut(uint32_t ms);
    uint32_t ReadTimeOut() const { return readTimeOut_; }
    void SetReadTimeOut(uint32_t ms);
    uint32_t WriteTimeOut() const { return writeTimeOut_; }
    void SetWriteTimeOut(uint32_t ms);
    // Changeable at any time; 0 raises "Buffer size must be great then 0.".
    uint32_t ReadBuffer() const { return readBuffer_; }
    void SetReadBuffer(uint32_t bytes);
    uint32_t WriteBuffer() const { return writeBuffer_; }
    void SetWriteBuffer(uint32_t bytes);
    bool NineWireMode() const { return nineWireMode_; }
    void SetNineWireMode(bool value);

    TBFClientEvent OnData;
    TBFClientEvent OnDisconnect;

    bool Active() const { return active_; }
    // A read or a send failed since Open.
    bool Broken() const { return broken_; }
    // The client's window: the Toshiba stack reports its connect here.
    platform::HWND Window() const { return window_.Handle(); }
    // The link while active (connect paths and tests look at it).
    ClientLink* Link() const { return link_.get(); }

    void CheckNotConnected() const override;

    // How long a connect path lets a freshly opened virtual COM port settle.
    uint32_t PortSettleMs = 500;

    // A stack's completion message for this client's window (the Toshiba
    // connect): the token to pass as the message's lParam, and the event the
    // window sets when the message arrives. A token forgotten (after a
    // time-out) is never looked at again, so a late message sets nothing.
    std::pair<platform::LPARAM, std::shared_ptr<platform::WaitableEvent>> ExpectCompletion();
    void ForgetCompletion(platform::LPARAM token);

    virtual void Open();
    virtual void Close();
    // Sends every byte, waiting at most WriteTimeOut for the link to take them.
    void Write(std::span<const uint8_t> bytes);
    // Wait true: exactly `count` bytes; Wait false: what has arrived, at most
    // `count` (count becomes the number read). Waits at most ReadTimeOut; a
    // time-out or a lost link closes the client and raises error 10053.
    void Read(TBFByteArray& buffer, uint32_t& count, bool wait);
    // A descriptor (an event's) that, once readable, cuts short every wait
    // for the phone of an open link: a read or write then fails at once as
    // a lost link. For an owner that is ending; set before Open.
    void SetCancel(int fd) { cancelFd_ = fd; }

protected:
    // Holds the reading on the calling thread across several exchanges.
    class Turn {
    public:
        explicit Turn(TBFCustomClient& client) : client_(client) { client_.BeginTurn(); }
        ~Turn() { client_.EndTurn(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        TBFCustomClient& client_;
    };

    // Closes a link that can carry nothing more (out of step, gone): no
    // goodbye is sent on it.
    void Abandon();
    // Drops what the reader holds (the AT start clears stale replies).
    void DiscardInput();
    // Fires OnData when bytes wait.
    virtual void DataNotify();
    // The transport close of Close, without the events.
    void CloseTransport();

private:
    void DataArrived() override;
    void LinkLost() override;
    platform::LRESULT HandleMessage(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
    void BeginTurn();
    void EndTurn();
    [[noreturn]] void FailWrite(int error);

    ClientPaths& paths_;
    TBFAPITransport transport_ = atBluetooth;
    TBFBluetoothClientTransport bluetooth_{*this};
    TBFCOMPortClientTransport comPort_{*this};
    TBFIrDAClientTransport irda_{*this};
    uint32_t connectTimeOut_ = 20000;
    uint32_t readTimeOut_ = 30000;
    uint32_t writeTimeOut_ = 30000;
    uint32_t readBuffer_ = 512;
    uint32_t writeBuffer_ = 512;
    bool nineWireMode_ = true;
    int cancelFd_ = -1;

    bool active_ = false;
    bool broken_ = false;
    bool closing_ = false;
    int turns_ = 0;
    std::unique_ptr<ClientLink> link_;
    std::unique_ptr<TBFClientReadThread> reader_;
    platform::OutgoingBuffer outgoing_;
    std::map<platform::LPARAM, std::shared_ptr<platform::WaitableEvent>> completions_;
    platform::LPARAM nextCompletion_ = 1;
    platform::FunctionWindow window_;
};

} // namespace tumoli::bluetooth
