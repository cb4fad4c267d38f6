#pragma once
// A scripted SDP server on the other end of a sequenced-packet socketpair
// (one PDU per packet, as on an L2CAP link): it reads each request, keeps
// it, and plays the next step of its script. Its answers get the request's
// transaction ID put in. Stopped and joined with the object.

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace tumoli::test {

using Bytes = std::vector<uint8_t>;

struct SdpStep {
    enum Kind { Answer, Silence, Hang } What = Answer;
    Bytes Pdu;
    int DelayMs = 0; // the answer leaves that long after the request came
};

class ScriptedSdpServer {
public:
    explicit ScriptedSdpServer(std::vector<SdpStep> steps);
    ~ScriptedSdpServer();
    ScriptedSdpServer(const ScriptedSdpServer&) = delete;
    ScriptedSdpServer& operator=(const ScriptedSdpServer&) = delete;

    // The client's end; -1 when no socketpair could be made.
    int ClientFd() const { return client_; }
    // Hands the client's end over: the caller closes it.
    int TakeClientFd();
    std::vector<Bytes> Requests() const;

private:
    void Serve(const std::vector<SdpStep>& steps);

    int client_ = -1, server_ = -1;
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// A ServiceSearchAttributeResponse PDU carrying these attribute bytes and
// continuation state (transaction ID 0, put in by the server).
Bytes SdpAnswer(const Bytes& attributes, const Bytes& continuation);
// The attribute lists of these records: one sequence around them.
Bytes SdpLists(std::initializer_list<Bytes> records);

// A phone's Object Push record: class 0x1105, L2CAP + RFCOMM channel 9 +
// OBEX, named "OPUS"; and a Serial Port record without a channel.
extern const Bytes kObjectPushRecord;
extern const Bytes kSerialPortRecord;

} // namespace tumoli::test
