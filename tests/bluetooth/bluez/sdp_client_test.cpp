// Our SDP client against a scripted SDP server on the other end of a
// socketpair (one PDU per packet, as on an L2CAP link): a single response,
// one in several parts joined by continuation states, malformed lengths, an
// error PDU, a server that never answers, and responses past the caps.

#include "bluetooth/bluez/sdp_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tumoli::bluez;
using Bytes = std::vector<uint8_t>;

namespace {

// What the server does with each request, in order.
struct Step {
    enum Kind { Answer, Silence, Hang } What = Answer;
    Bytes Pdu; // the answer; its transaction ID is put in from the request
};

// A server that reads each request, keeps it, and plays the next step.
class ScriptedSdpServer {
public:
    explicit ScriptedSdpServer(std::vector<Step> steps) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return;
        client_ = fds[0];
        server_ = fds[1];
        thread_ = std::thread([this, steps = std::move(steps)] { Serve(steps); });
    }
    ~ScriptedSdpServer() {
        if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (client_ >= 0) ::close(client_);
        if (server_ >= 0) ::close(server_);
    }
    int ClientFd() const { return client_; }
    // The requests as received (read after the client is done).
    std::vector<Bytes> Requests() const { return requests_; }

private:
    void Serve(const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            Bytes request(1024);
            const ssize_t n = ::recv(server_, request.data(), request.size(), 0);
            if (n <= 0) return;
            request.resize(static_cast<size_t>(n));
            requests_.push_back(request);
            if (step.What == Step::Hang) {
                ::shutdown(server_, SHUT_RDWR);
                return;
            }
            if (step.What == Step::Silence) continue;
            Bytes answer = step.Pdu;
            if (answer.size() >= 3) {
                answer[1] = request[1];
                answer[2] = request[2];
            }
            if (::send(server_, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
        }
        // Wait for the client to end.
        char byte;
        while (::recv(server_, &byte, 1, 0) > 0) {
        }
    }

    int client_ = -1, server_ = -1;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

Bytes Answer(const Bytes& attributes, const Bytes& continuation) {
    const size_t parameters = 2 + attributes.size() + 1 + continuation.size();
    Bytes b = {0x07,
               0x00,
               0x00,
               static_cast<uint8_t>(parameters >> 8),
               static_cast<uint8_t>(parameters),
               static_cast<uint8_t>(attributes.size() >> 8),
               static_cast<uint8_t>(attributes.size())};
    for (uint8_t x : attributes)
        b.push_back(x);
    b.push_back(static_cast<uint8_t>(continuation.size()));
    for (uint8_t x : continuation)
        b.push_back(x);
    return b;
}

// The Object Push record of a phone: class 0x1105, L2CAP + RFCOMM channel 9
// + OBEX, named "OBEX Object Push".
const Bytes kObjectPush = {0x35, 0x34, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x05, 0x09,
                           0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05, 0x09, 0x00, 0x04, 0x35,
                           0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03,
                           0x08, 0x09, 0x35, 0x03, 0x19, 0x00, 0x08, 0x09, 0x01, 0x00, 0x25,
                           0x04, 'O',  'P',  'U',  'S',  0x09, 0x01, 0x01, 0x25, 0x00};
const Bytes kSerialPort = {0x35, 0x0A, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x01, 0x09, 0x00};

Bytes Lists(std::initializer_list<Bytes> records) {
    size_t length = 0;
    for (const auto& r : records)
        length += r.size();
    Bytes out;
    out.push_back(0x35);
    out.push_back(static_cast<uint8_t>(length));
    for (const auto& r : records)
        for (uint8_t b : r)
            out.push_back(b);
    return out;
}

SdpLimits Fast() {
    SdpLimits l;
    l.RequestTimeoutMs = 300;
    return l;
}

} // namespace

TEST(SdpClient, OneResponseGivesEachRecord) {
    ScriptedSdpServer server({{Step::Answer, Answer(Lists({kObjectPush, kSerialPort}), {})}});
    const auto r = SearchAllRecords(server.ClientFd(), Fast());
    ASSERT_EQ(r.Outcome, SdpOutcome::Done) << DescribeSdpResult(r);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0], kObjectPush);
    EXPECT_EQ(r.Records[1], kSerialPort);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], BuildSearchAllRequest(1, 0xFFFF, {}));
}

TEST(SdpClient, ContinuationStatesJoinTheParts) {
    const Bytes all = Lists({kObjectPush, kSerialPort});
    const Bytes a(all.begin(), all.begin() + 10), b(all.begin() + 10, all.begin() + 40),
        c(all.begin() + 40, all.end());
    const Bytes state1{0x01}, state2(16, 0xEE);
    ScriptedSdpServer server({{Step::Answer, Answer(a, state1)},
                              {Step::Answer, Answer(b, state2)},
                              {Step::Answer, Answer(c, {})}});
    const auto r = SearchAllRecords(server.ClientFd(), Fast());
    ASSERT_EQ(r.Outcome, SdpOutcome::Done) << DescribeSdpResult(r);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0], kObjectPush);
    EXPECT_EQ(r.Records[1], kSerialPort);
    // Each request carries the state the last part ended with, in a
    // transaction of its own.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], BuildSearchAllRequest(1, 0xFFFF, {}));
    EXPECT_EQ(requests[1], BuildSearchAllRequest(2, 0xFFFF, state1));
    EXPECT_EQ(requests[2], BuildSearchAllRequest(3, 0xFFFF, state2));
}

TEST(SdpClient, FaultsEndTheSearchWithNothing) {
    const Bytes lists = Lists({kObjectPush});
    Bytes lengthPastPdu = Answer(lists, {});
    lengthPastPdu[4] += 1;
    Bytes countPastPdu = Answer(lists, {});
    countPastPdu[6] += 4;
    Bytes recordPastList = Answer(lists, {});
    recordPastList[7 + 3] += 1; // the record claims one byte more than the list holds
    struct Case {
        const char* name;
        std::vector<Step> steps;
        SdpOutcome outcome;
        SdpFault fault;
    };
    const Case cases[] = {
        {"parameter length",
         {{Step::Answer, lengthPastPdu}},
         SdpOutcome::Malformed,
         SdpFault::ParameterLength},
        {"byte count",
         {{Step::Answer, countPastPdu}},
         SdpOutcome::Malformed,
         SdpFault::ByteCountBeyondPdu},
        {"record length",
         {{Step::Answer, recordPastList}},
         SdpOutcome::Malformed,
         SdpFault::ElementBeyondData},
        {"continuation too long",
         {{Step::Answer, Answer(lists, Bytes(17, 1))}},
         SdpOutcome::Malformed,
         SdpFault::ContinuationTooLong},
        {"lists cut short by the last part",
         {{Step::Answer, Answer(Bytes(lists.begin(), lists.end() - 1), {})}},
         SdpOutcome::Malformed,
         SdpFault::ElementBeyondData},
        {"error PDU",
         {{Step::Answer, {0x01, 0, 0, 0x00, 0x02, 0x00, 0x06}}},
         SdpOutcome::Refused,
         SdpFault::None},
        {"silence", {{Step::Silence, {}}}, SdpOutcome::TimedOut, SdpFault::None},
        {"silence after a part",
         {{Step::Answer, Answer({0x35}, {0x01})}, {Step::Silence, {}}},
         SdpOutcome::TimedOut,
         SdpFault::None},
        {"hang-up", {{Step::Hang, {}}}, SdpOutcome::Closed, SdpFault::None},
    };
    for (const auto& c : cases) {
        ScriptedSdpServer server(c.steps);
        const auto r = SearchAllRecords(server.ClientFd(), Fast());
        EXPECT_EQ(r.Outcome, c.outcome) << c.name << ": " << DescribeSdpResult(r);
        EXPECT_EQ(r.Fault, c.fault) << c.name;
        EXPECT_TRUE(r.Records.empty()) << c.name;
        if (c.outcome == SdpOutcome::Refused) {
            EXPECT_EQ(r.ErrorCode, 6) << c.name;
        }
    }
}

TEST(SdpClient, ResponsesPastTheCapsAreRefused) {
    // A server that hands out empty parts with a continuation forever.
    std::vector<Step> endless(40, {Step::Answer, Answer({}, {0x01})});
    SdpLimits limits = Fast();
    limits.MaxParts = 32;
    {
        ScriptedSdpServer server(endless);
        EXPECT_EQ(SearchAllRecords(server.ClientFd(), limits).Outcome, SdpOutcome::TooManyParts);
        EXPECT_EQ(server.Requests().size(), 32u);
    }
    // More bytes in all than the cap.
    limits.MaxResponseBytes = 100;
    std::vector<Step> big(3, {Step::Answer, Answer(Bytes(40, 0x35), {0x01})});
    ScriptedSdpServer server(big);
    EXPECT_EQ(SearchAllRecords(server.ClientFd(), limits).Outcome, SdpOutcome::TooLarge);
}

TEST(SdpClient, APacketLargerThanAnyLinkCarriesIsRefused) {
    ScriptedSdpServer server({{Step::Answer, Bytes(70 * 1024, 0x07)}});
    EXPECT_EQ(SearchAllRecords(server.ClientFd(), Fast()).Outcome, SdpOutcome::TooLarge);
}
