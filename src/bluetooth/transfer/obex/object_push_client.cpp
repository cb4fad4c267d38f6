/*
 * Runs an Object Push session over the link the base client opens. Open sends CONNECT and keeps
 * the phone's maximum packet length; Put sends a first PUT with Length and Name, then body PUTs
 * filled from bytes staged in staging_, then a final PUT; Close sends DISCONNECT. Each stage sets
 * its phase first, and SessionOpen reads the phase to decide whether DISCONNECT can still go out.
 * A refused first PUT or an accepted ABORT returns to Connected; a failed body or final PUT, or a
 * failed ABORT, closes the link.
 */
#include "bluetooth/transfer/obex/object_push_client.h"

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/name_text.h"
#include "bluetooth/transfer/obex/obex_packets.h"

#include <algorithm>
#include <cstring>

namespace tumoli::bluetooth {
namespace {

// File bytes read ahead per read call: few system calls for small packets.
constexpr size_t kStagingSize = 256 * 1024;

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TBFObjectPushClient::TBFObjectPushClient(ClientPaths& paths) : TBFOBEXClient(paths) {
    BluetoothTransport().SetServiceUUID(UUIDFromShort(kObexObjectPushUuid16));
}

TBFObjectPushClient::~TBFObjectPushClient() {
    OnDisconnect = nullptr;
    // The qualified call runs this class's Close, sending DISCONNECT when a session is open,
    // before the base class is destroyed.
    TBFObjectPushClient::Close();
}

void TBFObjectPushClient::Open() {
    Turn turn(*this);
    TBFOBEXClient::Open();
    SetPhase(Phase::Connecting);
    try {
        const ObexResponse r =
            Exchange(BuildConnect(PacketSize()), ObexResponseKind::Connect, Expect::Success);
        // A body PUT spends 6 bytes before its data, so a maximum of 6 or less leaves no room; for
        // example, 255 leaves 249 data bytes per packet.
        if (r.PeerMaxPacket < kSmallestUsablePeerMax)
            throw BFError("OBEX Error: the phone accepts packets of at most " +
                          std::to_string(r.PeerMaxPacket) + " bytes.");
        SetPeerPacketSize(r.PeerMaxPacket);
    } catch (...) {
        // Closed without DISCONNECT: the phone never agreed to a session.
        if (Active()) {
            // The phase is set to Closed and the base Close is called directly, so no DISCONNECT
            // goes out for a CONNECT that failed.
            SetPhase(Phase::Closed);
            TBFOBEXClient::Close();
        }
        throw;
    }
    SetPhase(Phase::Connected);
}

bool TBFObjectPushClient::SessionOpen() const {
    switch (CurrentPhase()) {
    case Phase::Connected:
    case Phase::FirstPut:
    case Phase::BodyPut:
    case Phase::FinalPut:
    case Phase::Aborting:
        // On a COM port the AT start must also have completed; a broken link cannot carry a
        // DISCONNECT.
        return Active() && !Broken() && (Transport() != atCOM || ATStarted());
    default:
        return false;
    }
}

void TBFObjectPushClient::Close() {
    if (SessionOpen()) {
        SetPhase(Phase::Disconnecting);
        try {
            Write(BuildDisconnect());
            TBFByteArray answer;
            ReceivePacket(answer);
        } catch (...) {
            // The answer to DISCONNECT is not judged, and its failure changes
            // nothing: the link closes either way.
        }
    }
    TBFOBEXClient::Close();
}

uint64_t TBFObjectPushClient::PutFile(const std::string& path) {
    if (!Active()) throw BFError("Client not connected.");
    FileObjectStream stream(path);
    Put(&stream, BaseName(path));
    return stream.Size();
}

void TBFObjectPushClient::AbortObject() {
    SetPhase(Phase::Aborting);
    try {
        Exchange(BuildAbort(), ObexResponseKind::Ordinary, Expect::SuccessOr2xx);
    } catch (...) {
        CloseQuietly();
        throw;
    }
    SetPhase(Phase::Connected);
}

bool TBFObjectPushClient::FillBody(ObjectStream& stream, uint8_t* into, size_t count) {
    while (count > 0) {
        // Refills only once every staged byte is used, and a read of 0 before count is filled
        // means the stream ended early. For example, with 200 bytes staged and count 1000, 200 are
        // copied, the buffer refills and 800 more are copied.
        if (stagedAt_ == stagedEnd_) {
            stagedAt_ = 0;
            stagedEnd_ = stream.Read(staging_.data(), staging_.size());
            if (stagedEnd_ == 0) return false;
        }
        const size_t n = std::min(count, stagedEnd_ - stagedAt_);
        std::memcpy(into, staging_.data() + stagedAt_, n);
        stagedAt_ += n;
        into += n;
        count -= n;
    }
    return true;
}

void TBFObjectPushClient::Put(ObjectStream* stream, const std::string& name) {
    if (!Active()) throw BFError("Client not connected.");
    if (!stream) return;
    Turn turn(*this);

    stream->Rewind();
    const uint64_t size = stream->Size();
    // The Length header is 32-bit, so exactly 4 GiB is refused and one byte less passes.
    if (size >= kSizeLimit)
        throw BFError("File too large: OBEX objects must be smaller than 4 GiB.");
    const uint16_t peerMax = PeerPacketSize();
    // The name is read as UTF-8 or the system code page, converted to UTF-16, terminated, then
    // shortened so the first PUT fits peerMax.
    const auto objectName = FitName(TerminatedName(Utf8ToUtf16(Utf8OrAnsiText(name))), peerMax);
    if (!objectName) throw BFError("File name too long for the phone.");

    // What the phone sent since its last answer (an answer sent twice, a late
    // echo) answers nothing of this object; dropped as before the AT start,
    // at most the reader's discard cap.
    DiscardInput();
    // The first packet: a refusal leaves the link open for the next object.
    SetPhase(Phase::FirstPut);
    try {
        Exchange(BuildFirstPut(static_cast<uint32_t>(size), *objectName),
                 ObexResponseKind::Ordinary, Expect::Continue);
    } catch (...) {
        // A refused first packet returns to Connected while the link is up, so the caller can push
        // the next object.
        if (Active()) SetPhase(Phase::Connected);
        throw;
    }

    SetPhase(Phase::BodyPut);
    // For example, peerMax 1024 gives 1018 data bytes per body PUT, and a 2500-byte object goes as
    // 1018, 1018 and 464.
    const size_t dataMax = peerMax - kBodyPutStart;
    packet_.resize(peerMax);
    staging_.resize(kStagingSize);
    stagedAt_ = stagedEnd_ = 0;
    const auto total = static_cast<int64_t>(size);
    int64_t position = 0;
    while (position < total) {
        bool abort = false;
        // Reported before each packet; a set abort flag sends ABORT, and the session stays open if
        // the phone accepts it.
        DoProgress(name, 1, 1, position, total, abort);
        if (abort) {
            AbortObject();
            throw BFError("Transfer aborted.");
        }
        const size_t n = static_cast<size_t>(std::min<int64_t>(dataMax, total - position));
        bool filled = false;
        try {
            filled = FillBody(*stream, packet_.data() + kBodyPutStart, n);
        } catch (...) {
            AbortObject();
            throw;
        }
        if (!filled) {
            AbortObject();
            throw BFError("Read error: the file ended before its " + std::to_string(size) +
                          " bytes were sent.");
        }
        WriteBodyPutStart(packet_.data(), static_cast<uint16_t>(n));
        position += static_cast<int64_t>(n);
        if (position == total) DoProgress(name, 1, 1, position, total, abort);
        try {
            Exchange(std::span(packet_.data(), kBodyPutStart + n), ObexResponseKind::Ordinary,
                     Expect::Continue);
        } catch (...) {
            // A failure mid-object leaves the phone partway through a PUT, so the link is closed
            // and not used for another object.
            CloseQuietly();
            throw;
        }
    }

    SetPhase(Phase::FinalPut);
    try {
        // An empty object skips the loop and is sent as the first PUT followed by this final PUT
        // alone.
        Exchange(BuildFinalPut(), ObexResponseKind::Ordinary, Expect::SuccessOr2xx);
    } catch (...) {
        CloseQuietly();
        throw;
    }
    SetPhase(Phase::Connected);
}

} // namespace tumoli::bluetooth
