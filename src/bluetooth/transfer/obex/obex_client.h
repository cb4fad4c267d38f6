#pragma once
// The OBEX level of the client: one whole packet read from the link, a
// response judged for the exchange it answers (an error response becomes an
// exception with a readable text), the AT start that a phone on a serial
// cable needs before it speaks OBEX, the packet size offered to the phone,
// and the progress event of transfers.
//
// The exchange runs through phases changed in one place (SetPhase), which a
// trace can follow by name. Threads: as the client it derives from; every
// call and OnProgress run on the owning thread.

#include "bluetooth/transfer/link/custom_client.h"
#include "bluetooth/transfer/obex/obex_response.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tumoli::bluetooth {

class TBFOBEXClient;

// Progress of a transfer: position and size in bytes; the handler may set
// abort to stop it.
using TBFProgressEvent =
    std::function<void(TBFOBEXClient& sender, const std::string& name, int index, int count,
                       int64_t position, int64_t size, bool& abort)>;

// Sees every phase change as ("obex", from, to); called on the owning thread
// from inside the change, so it must not call back into the client.
using ClientTrace =
    std::function<void(std::string_view machine, std::string_view from, std::string_view to)>;

// A response that cannot be read as OBEX: the link is out of step and is closed.
class ObexProtocolError : public BFError {
public:
    using BFError::BFError;
};

class TBFOBEXClient : public TBFCustomClient {
public:
    // What each phase waits for, and where it goes next.
    enum class Phase {
        Closed,        // nothing open → Opening on Open
        Opening,       // the connect path makes the link → ATStart (COM port) or Connecting
        ATStart,       // the phone's replies to ATZ and its init command → Connecting
        Connecting,    // the CONNECT response → Connected, or Closed when refused
        Connected,     // idle between objects → FirstPut, Disconnecting
        FirstPut,      // Continue to the Length and Name headers → BodyPut
        BodyPut,       // Continue to each body packet → FinalPut, Aborting
        FinalPut,      // Success to the empty End of Body → Connected
        Aborting,      // the answer to ABORT → Connected
        Disconnecting, // the DISCONNECT response (not judged) → Closed
    };

    explicit TBFOBEXClient(ClientPaths& paths);
    ~TBFOBEXClient() override;

    // The largest packet this client accepts, announced in CONNECT.
    uint16_t PacketSize() const { return packetSize_; }
    // Refused while connected; 0 raises "Packet size must be great then 0.".
    void SetPacketSize(uint16_t value);
    TBFProgressEvent OnProgress;
    // The code of the last response that was refused; cleared by every check.
    uint8_t LastResponseCode() const { return lastResponseCode_; }
    // The largest packet the phone accepts, from its CONNECT response.
    uint16_t PeerPacketSize() const { return peerPacketSize_; }
    bool ATStarted() const { return atStarted_; }
    // The pause after each AT command.
    uint32_t ATPauseMs = 500;

    Phase CurrentPhase() const { return phase_; }
    static std::string_view PhaseName(Phase phase);
    ClientTrace Trace;

    // Opens the link, then on a COM port runs the AT start; a failing AT
    // start closes the client before its error passes on.
    void Open() override;
    void Close() override;

protected:
    enum class Expect {
        Continue,     // first and body PUTs
        Success,      // CONNECT
        SuccessOr2xx, // the final PUT, ABORT (Success, Created, Accepted)
    };

    // One whole packet; empty when the client is broken.
    void ReceivePacket(TBFByteArray& packet);
    // Passes the response when its code is what the exchange expects;
    // raises the OBEX error text otherwise (ObexProtocolError when the
    // packet cannot be read at all).
    ObexResponse CheckResponse(const TBFByteArray& packet, ObexResponseKind kind, Expect expect);
    // Sends one request and judges its answer.
    ObexResponse Exchange(std::span<const uint8_t> request, ObexResponseKind kind, Expect expect);
    void DoProgress(const std::string& name, int index, int count, int64_t position, int64_t size,
                    bool& abort);
    void SetPhase(Phase next);
    void SetPeerPacketSize(uint16_t value) { peerPacketSize_ = value; }
    // Close for a failed exchange: errors of the close are swallowed.
    void CloseQuietly() noexcept;

private:
    void ATStart();
    void SendATCommand(const std::string& command);
    void Pause() const;

    uint16_t packetSize_ = 512;
    uint8_t lastResponseCode_ = 0;
    uint16_t peerPacketSize_ = 0;
    bool atStarted_ = false;
    Phase phase_ = Phase::Closed;
    TBFByteArray scratch_;  // one read's bytes
    TBFByteArray response_; // the packet an exchange received
};

} // namespace tumoli::bluetooth
