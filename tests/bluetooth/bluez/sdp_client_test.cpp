// Our SDP client against a scripted SDP server on the other end of a
// socketpair (one PDU per packet, as on an L2CAP link): a single response,
// one in several parts joined by continuation states, malformed lengths, an
// error PDU, a server that never answers, and responses past the caps; a
// link that never comes up.

#include "bluetooth/bluez/sdp_client.h"
#include "bluetooth/bluez/socket_factory.h"
#include "scripted_sdp_server.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tumoli::bluez;
using namespace tumoli::test;
using Step = SdpStep;

namespace {

SdpLimits Fast() {
    SdpLimits l;
    l.RequestTimeoutMs = 300;
    return l;
}

} // namespace

TEST(SdpClient, OneResponseGivesEachRecord) {
    ScriptedSdpServer server(
        {{Step::Answer, SdpAnswer(SdpLists({kObjectPushRecord, kSerialPortRecord}), {})}});
    const auto r = SearchAllRecords(server.ClientFd(), Fast());
    ASSERT_EQ(r.Outcome, SdpOutcome::Done) << DescribeSdpResult(r);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0], kObjectPushRecord);
    EXPECT_EQ(r.Records[1], kSerialPortRecord);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], BuildSearchAllRequest(1, 0xFFFF, {}));
}

TEST(SdpClient, ContinuationStatesJoinTheParts) {
    const Bytes all = SdpLists({kObjectPushRecord, kSerialPortRecord});
    const Bytes a(all.begin(), all.begin() + 10), b(all.begin() + 10, all.begin() + 40),
        c(all.begin() + 40, all.end());
    const Bytes state1{0x01}, state2(16, 0xEE);
    ScriptedSdpServer server({{Step::Answer, SdpAnswer(a, state1)},
                              {Step::Answer, SdpAnswer(b, state2)},
                              {Step::Answer, SdpAnswer(c, {})}});
    const auto r = SearchAllRecords(server.ClientFd(), Fast());
    ASSERT_EQ(r.Outcome, SdpOutcome::Done) << DescribeSdpResult(r);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0], kObjectPushRecord);
    EXPECT_EQ(r.Records[1], kSerialPortRecord);
    // Each request carries the state the last part ended with, in a
    // transaction of its own.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], BuildSearchAllRequest(1, 0xFFFF, {}));
    EXPECT_EQ(requests[1], BuildSearchAllRequest(2, 0xFFFF, state1));
    EXPECT_EQ(requests[2], BuildSearchAllRequest(3, 0xFFFF, state2));
}

TEST(SdpClient, FaultsEndTheSearchWithNothing) {
    const Bytes lists = SdpLists({kObjectPushRecord});
    Bytes lengthPastPdu = SdpAnswer(lists, {});
    lengthPastPdu[4] += 1;
    Bytes countPastPdu = SdpAnswer(lists, {});
    countPastPdu[6] += 4;
    Bytes recordPastList = SdpAnswer(lists, {});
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
         {{Step::Answer, SdpAnswer(lists, Bytes(17, 1))}},
         SdpOutcome::Malformed,
         SdpFault::ContinuationTooLong},
        {"lists cut short by the last part",
         {{Step::Answer, SdpAnswer(Bytes(lists.begin(), lists.end() - 1), {})}},
         SdpOutcome::Malformed,
         SdpFault::ElementBeyondData},
        {"error PDU",
         {{Step::Answer, {0x01, 0, 0, 0x00, 0x02, 0x00, 0x06}}},
         SdpOutcome::Refused,
         SdpFault::None},
        {"silence", {{Step::Silence, {}}}, SdpOutcome::TimedOut, SdpFault::None},
        {"silence after a part",
         {{Step::Answer, SdpAnswer({0x35}, {0x01})}, {Step::Silence, {}}},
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
    std::vector<Step> endless(40, {Step::Answer, SdpAnswer({}, {0x01})});
    SdpLimits limits = Fast();
    limits.MaxParts = 32;
    {
        ScriptedSdpServer server(endless);
        EXPECT_EQ(SearchAllRecords(server.ClientFd(), limits).Outcome, SdpOutcome::TooManyParts);
        EXPECT_EQ(server.Requests().size(), 32u);
    }
    // More bytes in all than the cap.
    limits.MaxResponseBytes = 100;
    std::vector<Step> big(3, {Step::Answer, SdpAnswer(Bytes(40, 0x35), {0x01})});
    ScriptedSdpServer server(big);
    EXPECT_EQ(SearchAllRecords(server.ClientFd(), limits).Outcome, SdpOutcome::TooLarge);
}

TEST(SdpClient, APacketLargerThanAnyLinkCarriesIsRefused) {
    ScriptedSdpServer server({{Step::Answer, Bytes(70 * 1024, 0x07)}});
    EXPECT_EQ(SearchAllRecords(server.ClientFd(), Fast()).Outcome, SdpOutcome::TooLarge);
}

// A peer that answers every part just within the request time-out, each
// with a continuation, is cut off at the search's own deadline instead of
// holding the caller for parts times the request time-out.
TEST(SdpClient, ASlowPeerIsCutOffAtTheSearchDeadline) {
    constexpr size_t kSlowParts = 20;
    std::vector<Step> slow(kSlowParts, {Step::Answer, SdpAnswer({}, {0x01}), 150});
    slow.push_back({Step::Answer, SdpAnswer(SdpLists({kObjectPushRecord}), {})});
    SdpLimits limits = Fast();
    limits.SearchTimeoutMs = 1000;
    ScriptedSdpServer server(slow);
    const auto r = SearchAllRecords(server.ClientFd(), limits);
    EXPECT_EQ(r.Outcome, SdpOutcome::TimedOut) << DescribeSdpResult(r);
    EXPECT_LT(server.Requests().size(), kSlowParts);
}

// The link to the phone's SDP server: a phone that does not answer the
// page is given up at the connect time-out, one out of reach at once; the
// socket is closed either way.
TEST(SdpClient, ALinkThatNeverComesUpIsGivenUp) {
    struct Unanswered : SocketFactory {
        int Probe() override { return 0; }
        int ConnectRfcomm(const TBFAddress&, uint8_t, LinkOptions) override { return -1; }
        int ConnectL2cap(const TBFAddress&, uint16_t psm, const TBFAddress&) override {
            asked = psm;
            if (refuse) {
                errno = EHOSTDOWN;
                return -1;
            }
            // A socket whose connect never completes: never writable.
            int fds[2];
            if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
            writeEnd = fds[1];
            readEnd = fds[0];
            return fds[0];
        }
        bool refuse = false;
        int asked = -1, readEnd = -1, writeEnd = -1;
    };
    for (const bool refuse : {false, true}) {
        Unanswered factory;
        factory.refuse = refuse;
        SdpLimits limits = Fast();
        limits.ConnectTimeoutMs = 200;
        const SdpSearchResult r = SearchDevice(factory, TBFAddress{1, 2, 3, 4, 5, 6}, limits);
        EXPECT_EQ(factory.asked, 1) << refuse;
        EXPECT_EQ(r.Outcome, SdpOutcome::ConnectFailed) << refuse;
        EXPECT_EQ(r.Error, refuse ? EHOSTDOWN : ETIMEDOUT) << refuse;
        EXPECT_TRUE(r.Records.empty());
        if (!refuse) {
            EXPECT_EQ(::fcntl(factory.readEnd, F_GETFD), -1); // closed by the search
            ::close(factory.writeEnd);
        }
    }
}
