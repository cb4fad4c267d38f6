#pragma once
// The far end of a socketpair link: a phone whose every answer the test
// writes, byte for byte. It reads whole OBEX packets (or, in AT mode, command
// lines up to "\r") on its own thread and answers each as the script says:
// bytes in pieces with pauses, silence, or a closed link.

#include "bluetooth/transfer/link/custom_client.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tumoli::test {

using Bytes = std::vector<uint8_t>;

struct PhoneAction {
    std::vector<Bytes> Pieces; // written one after another
    int PauseMs = 0;           // between pieces
    bool Close = false;        // then close the link
    bool Silent = false;       // answer nothing and read on
    bool StartObex = false;    // AT mode ends after this answer
    bool StopReading = false;  // read nothing more until the link is closed
};

// Answers: a response with code and no headers; a CONNECT response; a
// response with a Description header.
Bytes Response(uint8_t code);
Bytes ConnectResponse(uint16_t maxPacket, uint8_t code = 0xA0);
Bytes ResponseWithDescription(uint8_t code, const std::u16string& text);
PhoneAction Say(Bytes bytes);

class ScriptedPhone : public bluetooth::ClientPaths {
public:
    // index counts the requests of the link from 0.
    using Script = std::function<PhoneAction(const Bytes& request, int index)>;

    explicit ScriptedPhone(Script script, bool atMode = false)
        : script_(std::move(script)), atMode_(atMode) {}
    ~ScriptedPhone() override;

    std::unique_ptr<bluetooth::ClientLink> OpenLink(bluetooth::TBFCustomClient& client) override;

    // Every request received so far (AT lines without their "\r").
    std::vector<Bytes> Requests() const;
    // Opcodes of the OBEX requests, in order.
    std::vector<uint8_t> Opcodes() const;
    // The link's far end closed by the client (or by the script).
    bool LinkClosed() const { return closed_; }
    // Shrinks both socket buffers, so large packets need many writes.
    int SocketBuffer = 0;

private:
    void Run(int fd);
    bool ReadExactly(int fd, uint8_t* into, size_t count);

    Script script_;
    bool atMode_;
    std::thread thread_;
    int stopFd_ = -1;
    std::atomic<bool> closed_{false};
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
};

// A script that accepts everything: CONNECT with `maxPacket`, Continue to
// non-final PUTs, Success to the rest.
ScriptedPhone::Script AcceptAll(uint16_t maxPacket);

} // namespace tumoli::test
