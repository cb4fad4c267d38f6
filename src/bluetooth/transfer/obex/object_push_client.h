#pragma once
// Pushes files to a phone's OBEX Object Push service: CONNECT when it opens,
// DISCONNECT when it closes, and one PUT sequence per object in packets that
// never exceed what the phone announced.
//
// A push succeeds only when the phone confirmed the whole object. An object
// the phone refuses at its first packet leaves the link open for the next
// one; a refusal later on, a time-out or a lost link closes it (check Active
// before the next object). Threads: as the client it derives from.

#include "bluetooth/transfer/obex/obex_client.h"
#include "bluetooth/transfer/obex/object_stream.h"

#include <string>

namespace tumoli::bluetooth {

class TBFObjectPushClient : public TBFOBEXClient {
public:
    explicit TBFObjectPushClient(ClientPaths& paths);
    ~TBFObjectPushClient() override;

    // The link, the AT start on a COM port, then CONNECT; a CONNECT that
    // fails (or a phone that accepts 6 bytes or fewer) closes the link.
    void Open() override;
    // DISCONNECT when the link can still carry it, then the link closes.
    void Close() override;

    // Pushes the file under its name without the folder. "File not found."
    // when it cannot be opened. Returns the bytes pushed.
    uint64_t PutFile(const std::string& path);
    // Pushes the stream's bytes from the first under `name` (UTF-8, or the
    // system code page when not valid UTF-8). Nothing happens for a null
    // stream.
    void Put(ObjectStream* stream, const std::string& name);

    // Objects of this size or more cannot be announced (32-bit Length header).
    static constexpr uint64_t kSizeLimit = uint64_t{1} << 32;

private:
    // A CONNECT was agreed and the link can still carry a DISCONNECT.
    bool SessionOpen() const;
    // ABORT for an object that cannot be finished; a failed exchange closes.
    void AbortObject();
    // Fills data into the body packet; false when the stream ended early.
    bool FillBody(ObjectStream& stream, uint8_t* into, size_t count);

    TBFByteArray packet_;
    TBFByteArray staging_;
    size_t stagedAt_ = 0;
    size_t stagedEnd_ = 0;
};

} // namespace tumoli::bluetooth
