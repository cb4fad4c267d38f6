/*
 * Drives the OBEX side of the client over the link its base class opens. Open and Close move the
 * phase, and on a COM-port transport Open runs an AT start (ATZ, then the port's init command)
 * before any OBEX is spoken. Exchange writes a request, ReceivePacket gathers one whole packet
 * into response_ (first the fixed start, then exactly the length it announces), and CheckResponse
 * turns any code the exchange did not expect into an exception. scratch_ is shared by every read,
 * and each phase change passes through SetPhase so Trace sees it.
 */
#include "bluetooth/transfer/obex/obex_client.h"

#include "bluetooth/transfer/obex/at_reply.h"

#include <chrono>
#include <thread>

namespace tumoli::bluetooth {

// Until the caller changes them before Open, the IrDA transport is pointed at the OBEX service and
// nine-wire mode is off.
TBFOBEXClient::TBFOBEXClient(ClientPaths& paths) : TBFCustomClient(paths) {
    IrDATransport().SetService("OBEX");
    SetNineWireMode(false);
}

TBFOBEXClient::~TBFOBEXClient() {
    // The handler is dropped first so closing from the destructor calls no user code; Close is
    // named with its class so the call stays on this class's Close.
    OnDisconnect = nullptr;
    TBFOBEXClient::Close();
}

void TBFOBEXClient::SetPacketSize(uint16_t value) {
    // An unchanged value returns before the connected check, so setting the current size is
    // allowed even while connected.
    if (value == packetSize_) return;
    CheckNotConnected();
    if (value == 0) throw BFError("Packet size must be great then 0.");
    packetSize_ = value;
}

std::string_view TBFOBEXClient::PhaseName(Phase phase) {
    switch (phase) {
    case Phase::Closed:
        return "Closed";
    case Phase::Opening:
        return "Opening";
    case Phase::ATStart:
        return "ATStart";
    case Phase::Connecting:
        return "Connecting";
    case Phase::Connected:
        return "Connected";
    case Phase::FirstPut:
        return "FirstPut";
    case Phase::BodyPut:
        return "BodyPut";
    case Phase::FinalPut:
        return "FinalPut";
    case Phase::Aborting:
        return "Aborting";
    case Phase::Disconnecting:
        return "Disconnecting";
    }
    return "?";
}

void TBFOBEXClient::SetPhase(Phase next) {
    // A repeated phase is no change, so the trace sees only real transitions.
    if (next == phase_) return;
    const Phase from = phase_;
    phase_ = next;
    if (Trace) Trace("obex", PhaseName(from), PhaseName(next));
}

void TBFOBEXClient::Open() {
    Turn turn(*this);
    SetPhase(Phase::Opening);
    // A failed link open puts the phase back to Closed before the error passes on.
    try {
        TBFCustomClient::Open();
    } catch (...) {
        SetPhase(Phase::Closed);
        throw;
    }
    // Only a COM-port transport runs the AT start; on other transports the phase stays Opening
    // when Open returns.
    if (Transport() != atCOM) return;
    try {
        ATStart();
    } catch (...) {
        Close();
        throw;
    }
}

void TBFOBEXClient::Close() {
    TBFCustomClient::Close();
    atStarted_ = false;
    // The phase goes to Closed only when the base class reports the client inactive after its
    // close.
    if (!Active()) SetPhase(Phase::Closed);
}

void TBFOBEXClient::CloseQuietly() noexcept {
    try {
        Close();
    } catch (...) {
        // The close of a failed exchange: the exchange's own error is what
        // the caller hears about.
    }
}

void TBFOBEXClient::Pause() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(ATPauseMs));
}

void TBFOBEXClient::ATStart() {
    SetPhase(Phase::ATStart);
    // ATZ resets the phone, and the init command follows when one is set; each is followed by
    // ATPauseMs (500 ms by default).
    SendATCommand("ATZ");
    Pause();
    const std::string& init = COMPortTransport().InitCommand();
    if (!init.empty()) SendATCommand(init);
    Pause();
    // What the phone said after its last reply ("\r\n" behind CONNECT, late
    // echoes) is not OBEX.
    DiscardInput();
    atStarted_ = true;
}

void TBFOBEXClient::SendATCommand(const std::string& command) {
    // Bytes left from before belong to no reply of this command.
    DiscardInput();
    const std::string line = command + "\r";
    Write(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    ATReplyReader reply;
    while (!reply.Done()) {
        // Each read asks for at most 255 bytes. A read of nothing ends the loop, and only an Error
        // or TooLong result raises, so a reply cut short this way lets the start go on.
        uint32_t count = 255;
        Read(scratch_, count, false);
        if (count == 0) break;
        reply.Feed(std::span(scratch_.data(), count));
    }
    if (reply.Result() == ATReplyReader::State::Error ||
        reply.Result() == ATReplyReader::State::TooLong)
        throw BFError("Error initializing OBEX session. \r\n" + reply.MessageText());
}

void TBFOBEXClient::ReceivePacket(TBFByteArray& packet) {
    packet.clear();
    try {
        // The start may come in pieces: each read asks for exactly what is missing.
        auto fill = [&](size_t upTo) {
            while (packet.size() < upTo) {
                uint32_t count = static_cast<uint32_t>(upTo - packet.size());
                Read(scratch_, count, false);
                if (count == 0) return false;
                packet.insert(packet.end(), scratch_.begin(), scratch_.begin() + count);
            }
            return true;
        };
        // A link that yields nothing before the packet start gives an empty packet, which
        // CheckResponse reports as no response.
        if (!fill(kObexPacketStart)) {
            packet.clear();
            return;
        }
        // Example: with the three-byte OBEX start A0 00 08, the packet is 8 bytes long, so the
        // second fill reads the 5 still missing.
        const ObexPacketLength length = ReadPacketLength(packet);
        if (!length) throw ObexProtocolError("OBEX Error: " + length.Error.Text());
        packet.reserve(*length.Length);
        if (!fill(*length.Length)) packet.clear();
    } catch (...) {
        // Any failure leaves the packet empty, so no half packet is later taken for an answer.
        packet.clear();
        throw;
    }
}

ObexResponse TBFOBEXClient::CheckResponse(const TBFByteArray& packet, ObexResponseKind kind,
                                          Expect expect) {
    // Cleared first so that a passing or unreadable response leaves no code from an earlier
    // refusal.
    lastResponseCode_ = 0;
    if (packet.empty()) throw ObexProtocolError("OBEX Error: no response");
    const ObexDecoded decoded = DecodeResponse(packet, kind);
    if (!decoded) throw ObexProtocolError("OBEX Error: " + decoded.Error.Text());
    const ObexResponse& response = *decoded.Response;
    const uint8_t code = response.Code;
    bool pass = false;
    switch (expect) {
    case Expect::Continue:
        pass = code == kObexContinue;
        break;
    case Expect::Success:
        pass = code == kObexSuccess;
        break;
    case Expect::SuccessOr2xx:
        pass = code == kObexSuccess || code == kObexCreated || code == kObexAccepted;
        break;
    }
    if (pass) return response;
    // Only a decoded code the exchange did not expect is recorded. The error text uses the phone's
    // Description header when it sent one.
    lastResponseCode_ = code;
    throw BFError(ObexErrorText(code, response.Description.value_or("")));
}

ObexResponse TBFOBEXClient::Exchange(std::span<const uint8_t> request, ObexResponseKind kind,
                                     Expect expect) {
    // Only ObexProtocolError abandons the link here; a refused code from CheckResponse passes
    // through with the link still open.
    try {
        Write(request);
        ReceivePacket(response_);
        return CheckResponse(response_, kind, expect);
    } catch (const ObexProtocolError&) {
        // Out of step with the phone: nothing more can be read right, and a
        // DISCONNECT would only wait for an answer that cannot be found.
        try {
            Abandon();
        } catch (...) {
            // The protocol error is what the caller hears about.
        }
        throw;
    }
}

void TBFOBEXClient::DoProgress(const std::string& name, int index, int count, int64_t position,
                               int64_t size, bool& abort) {
    // abort is reset before each call, so a handler that leaves it alone, or no handler at all,
    // lets the transfer go on.
    abort = false;
    if (OnProgress) OnProgress(*this, name, index, count, position, size, abort);
}

} // namespace tumoli::bluetooth
