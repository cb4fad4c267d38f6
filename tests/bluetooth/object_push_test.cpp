// Object Push over a socketpair to a phone scripted byte for byte: the
// CONNECT exchange, objects at the edges of the packet size, refusals,
// aborts, short reads, responses in pieces, time-outs and dropped links.

#include "bluetooth/stack/name_text.h"
#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/obex/obex_packets.h"
#include "client_fixture.h"
#include "support/pump.h"

#include <gtest/gtest.h>

using namespace tumoli::bluetooth;
using namespace tumoli::test;

namespace {

// Turns a call into the text of its exception, or "(no error)" when it returns, so that tables can
// compare outcomes as strings.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Returns the code of a TBFOSError. Any other exception is recorded as a failure, and 0 stands for
// no OS error.
int OSErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TBFOSError& e) {
        return e.Code();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not an OS error: " << e.what();
    }
    return 0;
}

// Answers a PUT body packet number `packet` (1 = first) with `action`,
// everything else as AcceptAll does.
ScriptedPhone::Script OnBodyPacket(uint16_t max, int packet, PhoneAction action) {
    auto accept = AcceptAll(max);
    // The counter lives behind a shared pointer, so every copy of the returned script counts the
    // same body packets.
    auto bodies = std::make_shared<int>(0);
    return [=](const Bytes& r, int index) {
        // A body packet is a PUT (0x02) whose first header, at offset 3, is Body (0x48). The first
        // PUT begins with the 0xC3 length header instead, so it is never counted, and the
        // pre-increment makes the count start at 1.
        if (r[0] == 0x02 && r.size() > 3 && r[3] == 0x48 && ++*bodies == packet) return action;
        return accept(r, index);
    };
}

} // namespace

// We offer 4096 (0x1000 in bytes 5–6 of CONNECT), but the client must use the phone's 1024. A
// 10-byte object needs one body packet, so the phone sees CONNECT, first PUT, one body PUT, FINAL
// PUT and DISCONNECT.
TEST(ObjectPush, ConnectAnnouncesOurSizeAndLearnsThePhones) {
    ScriptedPhone phone(AcceptAll(1024));
    PushClient p(phone);
    std::vector<std::string> trace;
    p.client.Trace = [&](std::string_view, std::string_view from, std::string_view to) {
        trace.push_back(std::string(from) + ">" + std::string(to));
    };
    p.client.SetPacketSize(4096);
    p.client.Open();
    EXPECT_EQ(p.client.PeerPacketSize(), 1024);
    MemoryStream s(Pattern(10));
    p.client.Put(&s, "a");
    p.client.Close();
    EXPECT_EQ(p.disconnects, 1);
    ASSERT_FALSE(phone.Requests().empty());
    EXPECT_EQ(phone.Requests()[0], (Bytes{0x80, 0x00, 0x07, 0x10, 0x00, 0x10, 0x00}));
    EXPECT_EQ(phone.Opcodes(), (std::vector<uint8_t>{0x80, 0x02, 0x02, 0x82, 0x81}));
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "Closed>Opening", "Opening>Connecting", "Connecting>Connected",
                         "Connected>FirstPut", "FirstPut>BodyPut", "BodyPut>FinalPut",
                         "FinalPut>Connected", "Connected>Disconnecting", "Disconnecting>Closed"}));
}

TEST(ObjectPush, AFailedConnectClosesWithoutDisconnect) {
    struct Case {
        const char* what;
        Bytes answer;
        std::string error;
    };
    const Case cases[] = {
        {"refused", ConnectResponse(1024, 0xC3), "OBEX Error: ($C3) Forbidden\n\r"},
        {"continue", ConnectResponse(1024, 0x90), "OBEX Error: ($90) Unexpected Continue\n\r"},
        {"maximum of 6", ConnectResponse(6),
         "OBEX Error: the phone accepts packets of at most 6 bytes."},
        {"maximum of 0", ConnectResponse(0),
         "OBEX Error: the phone accepts packets of at most 0 bytes."},
        {"length 2", {0xA0, 0x00, 0x02}, "OBEX Error: response length 2 is below 3"},
        {"connect of 3",
         {0xA0, 0x00, 0x03},
         "OBEX Error: CONNECT response of 3 bytes is shorter than 7"},
    };
    // In every failing CONNECT the client ends inactive, reports one disconnect and closes the
    // link without sending DISCONNECT, so CONNECT is the only request the phone ever sees.
    for (const Case& c : cases) {
        ScriptedPhone phone([&](const Bytes&, int) { return Say(c.answer); });
        PushClient p(phone);
        EXPECT_EQ(ErrorOf([&] { p.client.Open(); }), c.error) << c.what;
        EXPECT_FALSE(p.client.Active()) << c.what;
        EXPECT_EQ(p.disconnects, 1) << c.what;
        EXPECT_TRUE(PumpUntil([&] { return phone.LinkClosed(); })) << c.what;
        EXPECT_EQ(phone.Opcodes(), std::vector<uint8_t>{0x80}) << c.what;
    }
}

TEST(ObjectPush, ObjectsAtTheEdgesOfThePacketSize) {
    constexpr uint16_t kMax = 255;
    // Each body packet spends 3 bytes on the packet start and 3 on the Body header, leaving 249
    // data bytes at a maximum of 255.
    constexpr size_t kData = kMax - 6;
    struct Case {
        size_t size;
        size_t bodyPackets;
        std::vector<int64_t> positions; // of the progress events
    };
    const Case cases[] = {
        {0, 0, {}},
        {1, 1, {0, 1}},
        {kData, 1, {0, kData}},
        {kData + 1, 2, {0, kData, kData + 1}},
        {3 * kData, 3, {0, kData, 2 * kData, 3 * kData}},
    };
    for (const Case& c : cases) {
        ScriptedPhone phone(AcceptAll(kMax));
        PushClient p(phone);
        p.client.Open();
        const std::string data = Pattern(c.size);
        MemoryStream s(data);
        p.client.Put(&s, "铃声.mp3");
        p.client.Close();

        const auto requests = phone.Requests();
        // The requests are CONNECT, first PUT, the body packets, FINAL PUT and DISCONNECT; an
        // empty object has no body packet at all.
        ASSERT_EQ(requests.size(), 3 + c.bodyPackets + 1) << c.size;
        const Bytes first =
            BuildFirstPut(static_cast<uint32_t>(c.size), TerminatedName(u"铃声.mp3"));
        EXPECT_EQ(requests[1], first) << c.size;
        EXPECT_EQ(BodyOf(requests), data) << c.size;
        for (const Bytes& r : requests)
            EXPECT_LE(r.size(), kMax) << c.size;
        EXPECT_EQ(requests[2 + c.bodyPackets], BuildFinalPut()) << c.size;
        std::vector<int64_t> positions;
        // There is one progress event at 0, then one after each body packet, each carrying the
        // full size. An empty object reports nothing.
        for (const Progress& e : p.progress) {
            positions.push_back(e.Position);
            EXPECT_EQ(e.Size, static_cast<int64_t>(c.size));
        }
        EXPECT_EQ(positions, c.positions) << c.size;
    }
}

TEST(ObjectPush, ANameTooLongForThePhoneIsShortenedAtItsStem) {
    ScriptedPhone phone(AcceptAll(255));
    PushClient p(phone);
    p.client.Open();
    MemoryStream s(Pattern(600));
    const std::string stem(300, 'n');
    p.client.Put(&s, stem + ".jar");
    const auto requests = phone.Requests();
    ASSERT_GE(requests.size(), 2u);
    // 11 fixed bytes plus 122 units of 2 bytes fill the phone's 255 exactly, with 117 stem units
    // left before ".jar".
    EXPECT_EQ(requests[1].size(), 255u);
    EXPECT_EQ(requests[1],
              BuildFirstPut(600, TerminatedName(Utf8ToUtf16(stem.substr(0, 117) + ".jar"))));
    EXPECT_EQ(BodyOf(requests), Pattern(600));
}

TEST(ObjectPush, RefusalsAndEarlyEnds) {
    struct Case {
        const char* what;
        ScriptedPhone::Script script;
        std::string error;
        uint8_t lastCode;
        bool staysOpen;
        std::vector<uint8_t> opcodes;
    };
    auto refuseFirst = [](const Bytes& r, int i) {
        // A first PUT is recognised by the 0xC3 length header at offset 3. Every first PUT is
        // refused, and the BEL in the Description must vanish from the error text.
        if (r[0] == 0x02 && r.size() > 3 && r[3] == 0xC3)
            return Say(ResponseWithDescription(0xC3, u"存储\x07已满"));
        return AcceptAll(1024)(r, i);
    };
    auto finalAs = [](uint8_t code) {
        return [code](const Bytes& r, int i) {
            return r[0] == 0x82 ? Say(Response(code)) : AcceptAll(1024)(r, i);
        };
    };
    // 2000 bytes at 1018 per body packet need two body packets after the first PUT, so a full push
    // shows three PUTs before FINAL PUT.
    const std::vector<uint8_t> full = {0x80, 0x02, 0x02, 0x02, 0x82};
    const Case cases[] = {
        {"first refused",
         refuseFirst,
         "OBEX Error: ($C3) Forbidden\n\r存储已满",
         0xC3,
         true,
         {0x80, 0x02}},
        {"body refused",
         OnBodyPacket(1024, 2, Say(Response(0xC0))),
         "OBEX Error: ($C0) Bad Request\n\r",
         0xC0,
         false,
         {0x80, 0x02, 0x02, 0x02, 0x81}},
        {"early success",
         OnBodyPacket(1024, 1, Say(Response(0xA0))),
         "OBEX Error: ($A0) Unexpected Success\n\r",
         0xA0,
         false,
         {0x80, 0x02, 0x02, 0x81}},
        {"final created", finalAs(0xA1), "(no error)", 0, true, full},
        {"final accepted", finalAs(0xA2), "(no error)", 0, true, full},
        {"final refused",
         finalAs(0xCF),
         "OBEX Error: ($CF) Unsupported Media Type\n\r",
         0xCF,
         false,
         {0x80, 0x02, 0x02, 0x02, 0x82, 0x81}},
        {"malformed",
         OnBodyPacket(1024, 1, Say({0x90, 0x00, 0x02})),
         "OBEX Error: response length 2 is below 3",
         0,
         false,
         {0x80, 0x02, 0x02}},
    };
    for (const Case& c : cases) {
        ScriptedPhone phone(c.script);
        PushClient p(phone);
        p.client.Open();
        MemoryStream s(Pattern(2000));
        EXPECT_EQ(ErrorOf([&] { p.client.Put(&s, "x.bin"); }), c.error) << c.what;
        EXPECT_EQ(p.client.LastResponseCode(), c.lastCode) << c.what;
        EXPECT_EQ(p.client.Active(), c.staysOpen) << c.what;
        // A refusal of the first PUT, or a success on the final one, leaves the link up. The next
        // object then meets the same answer again, because each script answers every first PUT or
        // FINAL PUT alike.
        if (c.staysOpen) {
            // The link still carries the next object.
            MemoryStream next(Pattern(10));
            EXPECT_EQ(ErrorOf([&] { p.client.Put(&next, "y"); }),
                      c.error == "(no error)" ? "(no error)" : c.error)
                << c.what;
        } else {
            EXPECT_EQ(p.disconnects, 1) << c.what;
        }
        p.client.Close();
        EXPECT_TRUE(PumpUntil([&] { return phone.LinkClosed(); })) << c.what;
        const auto opcodes = phone.Opcodes();
        // Only as many opcodes as the case lists are compared, so the case need not spell out what
        // follows, such as the DISCONNECT that Close sends.
        EXPECT_EQ(
            std::vector<uint8_t>(opcodes.begin(),
                                 opcodes.begin() + std::min(opcodes.size(), c.opcodes.size())),
            c.opcodes)
            << c.what;
    }
}

TEST(ObjectPush, AnAbortedPushSendsNoFinalPutAndFails) {
    ScriptedPhone phone(AcceptAll(1024));
    PushClient p(phone);
    // The fixture aborts after the given number of body packets. The client sends ABORT (0xFF)
    // instead of FINAL PUT and keeps the session, so DISCONNECT follows only on Close.
    p.abortAt = 1; // after the first body packet
    p.client.Open();
    MemoryStream s(Pattern(5000));
    EXPECT_EQ(ErrorOf([&] { p.client.Put(&s, "x"); }), "Transfer aborted.");
    EXPECT_TRUE(p.client.Active());
    p.client.Close();
    EXPECT_EQ(phone.Opcodes(), (std::vector<uint8_t>{0x80, 0x02, 0x02, 0xFF, 0x81}));
}

TEST(ObjectPush, AFileThatEndsEarlyFailsWithAnAbort) {
    ScriptedPhone phone(AcceptAll(1024));
    PushClient p(phone);
    p.client.Open();
    // The stream holds 3000 bytes but declares 5000. The first PUT announces 5000, and when the
    // data runs out the client sends ABORT rather than FINAL PUT.
    MemoryStream s(Pattern(3000), 5000);
    EXPECT_EQ(ErrorOf([&] { p.client.Put(&s, "x"); }),
              "Read error: the file ended before its 5000 bytes were sent.");
    EXPECT_TRUE(p.client.Active());
    p.client.Close();
    const auto opcodes = phone.Opcodes();
    EXPECT_EQ(opcodes.back(), 0x81);
    EXPECT_EQ(opcodes[opcodes.size() - 2], 0xFF);
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x82), 0);
}

TEST(ObjectPush, SizesPast32BitsAreRefusedAndProgressCountsIn64Bits) {
    ScriptedPhone phone(AcceptAll(1024));
    PushClient p(phone);
    p.client.Open();
    // At kSizeLimit the client refuses before sending anything, so CONNECT stays the only request.
    MemoryStream huge("", TBFObjectPushClient::kSizeLimit);
    EXPECT_EQ(ErrorOf([&] { p.client.Put(&huge, "big"); }),
              "File too large: OBEX objects must be smaller than 4 GiB.");
    EXPECT_EQ(phone.Opcodes(), std::vector<uint8_t>{0x80});

    // Just below the limit: announced, and progress carries the whole size.
    MemoryStream largest("", TBFObjectPushClient::kSizeLimit - 1);
    // Aborting at 0 ends the push before any body data, leaving only the progress event at
    // position 0, which already carries the whole size.
    p.abortAt = 0;
    EXPECT_EQ(ErrorOf([&] { p.client.Put(&largest, "big"); }), "Transfer aborted.");
    ASSERT_EQ(p.progress.size(), 1u);
    EXPECT_EQ(p.progress[0].Size, int64_t{4294967295});
    const Bytes first = phone.Requests()[1];
    // The limit less one, 4294967295, still fits the four bytes of the 0xC3 length header.
    EXPECT_EQ(Bytes(first.begin() + 3, first.begin() + 8), (Bytes{0xC3, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ObjectPush, AResponseInThreeReadsIsAssembled) {
    ScriptedPhone phone([](const Bytes& r, int i) {
        PhoneAction a;
        a.PauseMs = 20;
        if (r[0] == 0x80) {
            // Each answer arrives in pieces 20 ms apart. The connect answer comes in reads of 1, 3
            // and 3 bytes, and its maximum 0x0100 gives a packet size of 256.
            a.Pieces = {{0xA0}, {0x00, 0x07, 0x10}, {0x00, 0x01, 0x00}};
        } else if (r[0] == 0x02) {
            // Continue with a one-byte header, in three pieces.
            a.Pieces = {{0x90, 0x00}, {0x05}, {0x97, 0x01}};
        } else {
            return AcceptAll(256)(r, i);
        }
        return a;
    });
    PushClient p(phone);
    p.client.Open();
    EXPECT_EQ(p.client.PeerPacketSize(), 256);
    MemoryStream s(Pattern(600));
    p.client.Put(&s, "x");
    EXPECT_EQ(BodyOf(phone.Requests()), Pattern(600));
}

// Bytes a phone sends between two objects (an answer sent twice, a late
// echo) belong to no request: the next object's first PUT does not take
// them for its answer, whether they came with the last answer or later.
TEST(ObjectPush, BytesBetweenObjectsAreNotTakenForTheNextAnswer) {
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "after the answer" : "with the answer");
        auto finals = std::make_shared<int>(0);
        ScriptedPhone phone([finals, later](const Bytes& r, int i) {
            PhoneAction a = AcceptAll(1024)(r, i);
            // Only the first FINAL PUT gets the stray Success, either joined to its answer or as a
            // separate piece 20 ms later.
            if (r[0] == 0x82 && (*finals)++ == 0) {
                const Bytes stray = Response(0xA0);
                if (later) {
                    a.Pieces.push_back(stray);
                    a.PauseMs = 20;
                } else {
                    a.Pieces.back().insert(a.Pieces.back().end(), stray.begin(), stray.end());
                }
            }
            return a;
        });
        PushClient p(phone);
        int data = 0;
        p.client.OnData = [&](TBFCustomClient&) { ++data; };
        p.client.Open();
        MemoryStream first(Pattern(100));
        p.client.Put(&first, "a");
        // The test waits until OnData reports the late stray bytes, so that they are already
        // received when the second Put starts.
        if (later) {
            ASSERT_TRUE(PumpUntil([&] { return data > 0; }));
        }
        MemoryStream second(Pattern(100));
        EXPECT_EQ(ErrorOf([&] { p.client.Put(&second, "b"); }), "(no error)");
        EXPECT_TRUE(p.client.Active());
        // The second object goes through as a whole push of its own, and DISCONNECT is not sent,
        // because the client stays active.
        EXPECT_EQ(phone.Opcodes(),
                  (std::vector<uint8_t>{0x80, 0x02, 0x02, 0x82, 0x02, 0x02, 0x82}));
    }
}

TEST(ObjectPush, ASilentPhoneTimesOutAndClosesOnce) {
    // The phone never answers the second body packet, and the 300 ms read time-out then ends the
    // push with an aborted connection.
    ScriptedPhone phone(OnBodyPacket(1024, 2, PhoneAction{.Pieces = {}, .Silent = true}));
    PushClient p(phone);
    p.client.SetReadTimeOut(300);
    p.client.Open();
    MemoryStream s(Pattern(5000));
    EXPECT_EQ(OSErrorOf([&] { p.client.Put(&s, "x"); }), kErrorConnectionAborted);
    EXPECT_FALSE(p.client.Active());
    EXPECT_EQ(p.disconnects, 1);
    // Waiting for the phone to see the link closed must not bring a second disconnect event.
    EXPECT_TRUE(PumpUntil([&] { return phone.LinkClosed(); }));
    EXPECT_EQ(p.disconnects, 1);
}

TEST(ObjectPush, ADropMidFileGivesOneDisconnectAndAFailure) {
    ScriptedPhone phone(
        OnBodyPacket(1024, 3, PhoneAction{.Pieces = {}, .PauseMs = 0, .Close = true}));
    PushClient p(phone);
    p.client.Open();
    MemoryStream s(Pattern(50000));
    const int code = OSErrorOf([&] { p.client.Put(&s, "x"); });
    // The phone closes at the third body packet, and the error is an abort or a reset depending on
    // when the client notices.
    EXPECT_TRUE(code == kErrorConnectionAborted || code == kErrorConnectionReset) << code;
    EXPECT_FALSE(p.client.Active());
    // A request the reader may have posted changes nothing any more.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(p.disconnects, 1);
}

// The phone closes the link right after answering CONNECT. The disconnect only shows once events
// are pumped, and after it Put, Read and Write all fail at once with "Client not connected."
TEST(ObjectPush, ALinkThatDropsBetweenObjectsIsClosedByTheOwningThread) {
    ScriptedPhone phone([](const Bytes& r, int i) {
        PhoneAction a = AcceptAll(1024)(r, i);
        a.Close = r[0] == 0x80;
        return a;
    });
    PushClient p(phone);
    p.client.Open();
    EXPECT_TRUE(PumpUntil([&] { return p.disconnects > 0; }));
    EXPECT_FALSE(p.client.Active());
    EXPECT_EQ(p.disconnects, 1);
    MemoryStream s(Pattern(10));
    EXPECT_EQ(ErrorOf([&] { p.client.Put(&s, "x"); }), "Client not connected.");
    TBFByteArray buffer;
    uint32_t count = 1;
    EXPECT_EQ(ErrorOf([&] { p.client.Read(buffer, count, false); }), "Client not connected.");
    EXPECT_EQ(ErrorOf([&] { p.client.Write(std::span<const uint8_t>()); }),
              "Client not connected.");
    // Nothing was sent after the phone went: not even DISCONNECT.
    EXPECT_EQ(phone.Opcodes(), std::vector<uint8_t>{0x80});
}

TEST(ObjectPush, LargePacketsLeaveInPiecesThroughSmallBuffers) {
    ScriptedPhone phone(AcceptAll(65535));
    // With 4096-byte socket buffers, each 65535-byte packet has to leave in many partial writes.
    phone.SocketBuffer = 4096;
    PushClient p(phone);
    p.client.SetPacketSize(65535);
    p.client.Open();
    // 300 KiB plus 17 bytes ends in a short last packet.
    const std::string data = Pattern(300 * 1024 + 17);
    MemoryStream s(data);
    p.client.Put(&s, "big.bin");
    EXPECT_EQ(BodyOf(phone.Requests()), data);
}

TEST(ObjectPush, AWriteThatCannotLeaveTimesOut) {
    // The phone takes the first packet, then reads nothing more.
    ScriptedPhone phone([](const Bytes& r, int i) {
        PhoneAction a = AcceptAll(65535)(r, i);
        // After the first PUT the phone stops reading, so the 4096-byte buffer fills and the 300
        // ms write time-out ends the push with one disconnect.
        a.StopReading = r[0] == 0x02;
        return a;
    });
    phone.SocketBuffer = 4096;
    PushClient p(phone);
    p.client.SetWriteTimeOut(300);
    p.client.Open();
    MemoryStream s(Pattern(400000));
    EXPECT_EQ(OSErrorOf([&] { p.client.Put(&s, "x"); }), kErrorTimedOut);
    EXPECT_FALSE(p.client.Active());
    EXPECT_EQ(p.disconnects, 1);
}
