/*
 * Drives one client link from the owning thread. Open asks the ClientPaths for a link, builds a
 * reader thread over it and marks the client active. Write pushes bytes through an outgoing buffer
 * that writes to the link, and Read takes bytes the reader collected. The reader thread only posts
 * data and close notices to the client's window, and HandleMessage turns them into OnData or
 * Abandon. A failed read or write marks the client broken and closes it; Close stops the reader,
 * drops the link, resets the buffer and then fires OnDisconnect.
 */
#include "bluetooth/transfer/link/custom_client.h"

#include "bluetooth/transfer/link/client_errors.h"
#include "platform/monotonic_clock.h"

namespace tumoli::bluetooth {
namespace {

const char* const kAlreadyConnected = "Client already connected.";
const char* const kNotConnected = "Client not connected.";

void CheckBufferSize(uint32_t bytes) {
    if (bytes == 0) throw BFError("Buffer size must be great then 0.");
}

} // namespace

// The outgoing buffer writes through link_, so it can only send while a link exists; window
// messages reach HandleMessage on the thread that owns the window.
TBFCustomClient::TBFCustomClient(ClientPaths& paths)
    : paths_(paths), outgoing_([this](std::string_view bytes) { return link_->WriteSome(bytes); }),
      window_([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
          return HandleMessage(msg, w, l);
      }) {}

// OnDisconnect is cleared first so that destroying an active client closes the link without
// calling a handler on a half-destroyed object.
TBFCustomClient::~TBFCustomClient() {
    OnDisconnect = nullptr;
    Close();
}

void TBFCustomClient::CheckNotConnected() const {
    if (active_) throw BFError(kAlreadyConnected);
}

void TBFCustomClient::SetTransport(TBFAPITransport value) {
    // Setting the current value again is a no-op even while connected; only a real change raises
    // when active.
    if (value == transport_) return;
    CheckNotConnected();
    transport_ = value;
}

void TBFCustomClient::SetConnectTimeOut(uint32_t ms) {
    if (ms == connectTimeOut_) return;
    CheckNotConnected();
    connectTimeOut_ = ms;
}

void TBFCustomClient::SetReadTimeOut(uint32_t ms) {
    if (ms == readTimeOut_) return;
    CheckNotConnected();
    readTimeOut_ = ms;
}

void TBFCustomClient::SetWriteTimeOut(uint32_t ms) {
    if (ms == writeTimeOut_) return;
    CheckNotConnected();
    writeTimeOut_ = ms;
}

void TBFCustomClient::SetReadBuffer(uint32_t bytes) {
    CheckBufferSize(bytes);
    readBuffer_ = bytes;
    // Unlike the other setters this works while connected: the new size goes straight to the
    // running reader.
    if (reader_) reader_->SetReadBuffer(bytes);
}

void TBFCustomClient::SetWriteBuffer(uint32_t bytes) {
    CheckBufferSize(bytes);
    writeBuffer_ = bytes;
}

void TBFCustomClient::SetNineWireMode(bool value) {
    if (value == nineWireMode_) return;
    CheckNotConnected();
    nineWireMode_ = value;
}

void TBFCustomClient::BeginTurn() {
    // turns_ counts nested Turn holders; the reader gets the count when it is built and each
    // change after that, so both agree.
    ++turns_;
    if (reader_) reader_->BeginTurn();
}

void TBFCustomClient::EndTurn() {
    --turns_;
    if (reader_) reader_->EndTurn();
}

void TBFCustomClient::Open() {
    CheckNotConnected();
    broken_ = false;
    // The turn spans the open. The reader is built while turns_ is 1, and the Turn's destructor
    // then ends that turn on the new reader as well, so both return to the count before Open.
    Turn turn(*this);
    link_ = paths_.OpenLink(*this);
    outgoing_.Reset();
    try {
        reader_ = std::make_unique<TBFClientReadThread>(*link_, static_cast<ReaderHost&>(*this),
                                                        readBuffer_, turns_);
        reader_->SetCancel(cancelFd_);
    } catch (...) {
        // A failed reader start drops the link again, so the client stays inactive with nothing
        // open.
        link_.reset();
        throw;
    }
    // active_ is set only once both the link and the reader exist.
    active_ = true;
}

void TBFCustomClient::CloseTransport() {
    // The reader stops before the path releases the descriptor it reads.
    if (reader_) reader_->Stop();
    reader_.reset();
    link_.reset();
    outgoing_.Reset();
}

void TBFCustomClient::Close() {
    // closing_ makes a nested Close during the teardown return at once. OnDisconnect fires after
    // active_ is false, so the handler sees an inactive client.
    if (!active_ || closing_) return;
    closing_ = true;
    CloseTransport();
    active_ = false;
    closing_ = false;
    if (OnDisconnect) OnDisconnect(*this);
}

void TBFCustomClient::Write(std::span<const uint8_t> bytes) {
    if (!active_) throw BFError(kNotConnected);
    if (broken_) return;
    // One deadline covers the whole send. With WriteTimeOut 30000, each wait gets only what is
    // left of those 30000 ms, capped at INT32_MAX for the int argument.
    const uint64_t deadline = platform::TickCount64() + writeTimeOut_;
    using Status = platform::OutgoingBuffer::Status;
    Status status =
        outgoing_.Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    while (status == Status::Waiting) {
        const uint64_t now = platform::TickCount64();
        const ClientLink::Wait waited =
            now >= deadline
                ? ClientLink::Wait::TimedOut
                : link_->WaitWritable(
                      static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX)), cancelFd_);
        // FailWrite never returns. A Woken wait raises connection aborted, and any other result
        // that is not Ready raises timed out; a deadline already passed counts as timed out
        // without any wait.
        if (waited == ClientLink::Wait::Woken) FailWrite(kErrorConnectionAborted);
        if (waited != ClientLink::Wait::Ready) FailWrite(kErrorTimedOut);
        status = outgoing_.Flush();
    }
    if (status == Status::Failed) FailWrite(outgoing_.Error());
}

// The broken mark is set before Close, so Broken() stays true after the raise.
void TBFCustomClient::FailWrite(int error) {
    broken_ = true;
    Close();
    throw TBFOSError(error);
}

void TBFCustomClient::Read(TBFByteArray& buffer, uint32_t& count, bool wait) {
    if (!active_) throw BFError(kNotConnected);
    // A client that is broken but still active hands back nothing instead of raising.
    if (broken_) {
        count = 0;
        buffer.clear();
        return;
    }
    // Any nonzero result from Take closes the client and raises connection aborted, whatever the
    // underlying error was.
    if (reader_->Take(buffer, count, wait, readTimeOut_) != 0) {
        count = 0;
        buffer.clear();
        broken_ = true;
        Close();
        throw TBFOSError(kErrorConnectionAborted);
    }
}

void TBFCustomClient::Abandon() {
    broken_ = true;
    Close();
}

void TBFCustomClient::DiscardInput() {
    if (reader_) reader_->Discard();
}

// A posted notice can arrive after Close, or after Read already took the bytes, so OnData fires
// only for an active client with bytes buffered.
void TBFCustomClient::DataNotify() {
    if (active_ && reader_ && reader_->Buffered() > 0 && OnData) OnData(*this);
}

// This runs on the reader thread; posting hands the notice to the owning thread's loop instead of
// touching the client here.
void TBFCustomClient::DataArrived() {
    platform::PostMessage(window_.Handle(), BFM_CLIENT_NOTIFY, kClientNotifyData, 0);
}

void TBFCustomClient::LinkLost() {
    platform::PostMessage(window_.Handle(), BFM_CLIENT_NOTIFY, kClientNotifyClose, 0);
}

std::pair<platform::LPARAM, std::shared_ptr<platform::WaitableEvent>>
TBFCustomClient::ExpectCompletion() {
    // Tokens start at 1 and only grow, so a forgotten token is not handed out again.
    const platform::LPARAM token = nextCompletion_++;
    auto event = std::make_shared<platform::WaitableEvent>(true);
    // The map and the caller share the event; ForgetCompletion drops only the map's reference.
    completions_[token] = event;
    return {token, event};
}

void TBFCustomClient::ForgetCompletion(platform::LPARAM token) {
    completions_.erase(token);
}

platform::LRESULT TBFCustomClient::HandleMessage(platform::UINT msg, platform::WPARAM wParam,
                                                 platform::LPARAM lParam) {
    if (msg == BFM_TOSHIBA_CONNECT) {
        // Only the two done codes count. A token missing from the map, such as one forgotten after
        // a time-out, sets nothing.
        if (wParam != kToshibaConnectDone && wParam != kToshibaConnectDoneAlt) return 0;
        if (const auto it = completions_.find(lParam); it != completions_.end()) it->second->Set();
        return 0;
    }
    if (msg != BFM_CLIENT_NOTIFY) return 0;
    if (wParam == kClientNotifyData) {
        DataNotify();
    } else if (wParam == kClientNotifyClose && active_ && reader_ && reader_->Error() != 0) {
        // The link is gone: nothing more is sent on it, not even a goodbye.
        Abandon();
    }
    return 1;
}

} // namespace tumoli::bluetooth
