// The client component on a socketpair: reads that take what has arrived,
// bytes the phone sends unasked, and the settings it keeps while connected.

#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/client_reader.h"
#include "client_fixture.h"
#include "support/pump.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tumoli::bluetooth;
using namespace tumoli::test;

namespace {

// Catches any std::exception, not only BFError, so transport, OS and file errors all come back as
// text; "(no error)" when the call returns.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

void WriteText(TBFCustomClient& c, const std::string& text) {
    c.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// count is both ways: on entry the most to take, after the call the number actually taken.
std::string ReadText(TBFCustomClient& c, uint32_t& count, bool wait) {
    TBFByteArray b;
    c.Read(b, count, wait);
    return std::string(b.begin(), b.end());
}

// A phone that answers each line with the script's text.
ScriptedPhone::Script Lines(std::function<std::string(const std::string&)> answer) {
    // Each line the phone receives is turned into text and given to answer, and the reply goes
    // back through Say; the int argument is ignored.
    return [answer](const Bytes& line, int) {
        const std::string text = answer(std::string(line.begin(), line.end()));
        return Say(Bytes(text.begin(), text.end()));
    };
}

} // namespace

// A read that does not wait returns what has arrived, up to count (100 asked, 3 taken). A waiting
// read of 2 takes exactly "de", leaving "fgh" for the next read of 10.
TEST(CustomClient, ReadsTakeWhatHasArrivedOrExactlyWhatWasAsked) {
    ScriptedPhone phone(Lines([](const std::string& l) { return l == "one" ? "abc" : "defgh"; }),
                        true);
    TBFCustomClient client(phone);
    client.Open();
    WriteText(client, "one\r");
    uint32_t count = 100;
    EXPECT_EQ(ReadText(client, count, false), "abc");
    EXPECT_EQ(count, 3u);
    WriteText(client, "two\r");
    count = 2;
    EXPECT_EQ(ReadText(client, count, true), "de");
    count = 10;
    EXPECT_EQ(ReadText(client, count, false), "fgh");
    EXPECT_EQ(count, 3u);
}

// "ring" arrives with no read pending, so OnData fires; the loop is pumped because the event is
// delivered on the owning thread. The bytes stay buffered for the waiting read that follows.
TEST(CustomClient, BytesThatArriveUnaskedFireOnDataOnTheOwningThread) {
    ScriptedPhone phone(Lines([](const std::string&) { return "ring"; }), true);
    TBFCustomClient client(phone);
    int data = 0;
    client.OnData = [&](TBFCustomClient&) { ++data; };
    client.Open();
    WriteText(client, "x\r");
    EXPECT_TRUE(PumpUntil([&] { return data > 0; }));
    uint32_t count = 4;
    EXPECT_EQ(ReadText(client, count, true), "ring");
}

// The phone never answers, so the 200 ms read time-out expires: the client closes, OnDisconnect
// fires once, count is set to 0 and OS error 10053 is raised.
TEST(CustomClient, ATimeOutClosesTheClientAndRaises10053) {
    ScriptedPhone phone([](const Bytes&, int) { return PhoneAction{}; }, true);
    TBFCustomClient client(phone);
    int disconnects = 0;
    client.OnDisconnect = [&](TBFCustomClient&) { ++disconnects; };
    client.SetReadTimeOut(200);
    client.Open();
    WriteText(client, "x\r");
    uint32_t count = 1;
    try {
        ReadText(client, count, true);
        FAIL();
    } catch (const TBFOSError& e) {
        EXPECT_EQ(e.Code(), 10053);
        EXPECT_EQ(std::string(e.what()),
                  "System Error.  Code: 10053.\r\nAn established connection was aborted by the "
                  "software in your host machine.");
    }
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(count, 0u);
}

// Before Open, zero sizes are refused and reads and puts say not connected; after Open, each
// setting that shapes the link raises the connected error. A missing file on a live client gives
// "File not found." and leaves the link up.
TEST(CustomClient, SettingsFrozenWhileConnected) {
    ScriptedPhone phone(AcceptAll(1024));
    TBFObjectPushClient client(phone);
    client.SetPacketSize(65535);
    EXPECT_EQ(ErrorOf([&] { client.SetPacketSize(0); }), "Packet size must be great then 0.");
    EXPECT_EQ(ErrorOf([&] { client.SetReadBuffer(0); }), "Buffer size must be great then 0.");
    EXPECT_EQ(ErrorOf([&] { client.SetWriteBuffer(0); }), "Buffer size must be great then 0.");
    TBFByteArray b;
    uint32_t count = 1;
    EXPECT_EQ(ErrorOf([&] { client.Read(b, count, true); }), "Client not connected.");
    EXPECT_EQ(ErrorOf([&] { client.PutFile("/nonexistent"); }), "Client not connected.");
    client.Open();
    const std::string connected = "Client already connected.";
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), connected);
    EXPECT_EQ(ErrorOf([&] { client.SetPacketSize(512); }), connected);
    EXPECT_EQ(ErrorOf([&] { client.SetTransport(atCOM); }), connected);
    EXPECT_EQ(ErrorOf([&] { client.SetReadTimeOut(1); }), connected);
    EXPECT_EQ(ErrorOf([&] { client.SetWriteTimeOut(1); }), connected);
    EXPECT_EQ(ErrorOf([&] { client.SetConnectTimeOut(1); }), connected);
    EXPECT_EQ(ErrorOf([&] { client.BluetoothTransport().SetPort(4); }), connected);
    EXPECT_EQ(ErrorOf([&] { client.COMPortTransport().SetModel(dmSiemens); }), connected);
    // Buffers may change at any time.
    client.SetReadBuffer(64);
    client.SetWriteBuffer(64);
    EXPECT_EQ(ErrorOf([&] { client.PutFile("/nonexistent/file"); }), "File not found.");
    EXPECT_TRUE(client.Active());
}

// The phone writes 512 KiB past kBufferCap. Once the reader holds the cap it stops draining, so it
// buffers less than cap plus one 64 KiB chunk and the rest waits in the socket, blocking the
// writer; the waiting Take then drains everything, and comparing with the flood shows every byte
// came in order.
TEST(CustomClient, AFloodOfUnaskedBytesStopsAtTheReadersCapAndLosesNothing) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ClientLink link(fds[0], ClientLink::Kind::Socket, "pair");
    struct Host : ReaderHost {
        std::atomic<int> arrived{0};
        void DataArrived() override { ++arrived; }
        void LinkLost() override {}
    } host;
    constexpr uint32_t kChunk = 65536;
    TBFClientReadThread reader(link, host, kChunk, 0);
    const std::string flood = Pattern(TBFClientReadThread::kBufferCap + 512 * 1024);
    std::thread phone([&] {
        for (size_t at = 0; at < flood.size();) {
            const ssize_t n = ::write(fds[1], flood.data() + at, flood.size() - at);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    });
    EXPECT_TRUE(PumpUntil([&] { return reader.Buffered() >= TBFClientReadThread::kBufferCap; }));
    // Pumps 100 ms with nothing to wait for, giving the reader time to run past the cap if it
    // would.
    PumpUntil([] { return false; }, 100);
    // The rest waits in the link, not in memory.
    EXPECT_LT(reader.Buffered(), TBFClientReadThread::kBufferCap + kChunk);
    EXPECT_GT(host.arrived.load(), 0);
    TBFByteArray got;
    uint32_t count = static_cast<uint32_t>(flood.size());
    EXPECT_EQ(reader.Take(got, count, true, 10000), 0);
    phone.join();
    EXPECT_TRUE(std::string(got.begin(), got.end()) == flood);
    ::close(fds[1]);
}

TEST(CustomClient, DiscardingFromAPhoneThatNeverStopsTalkingEnds) {
    // A line that always has more to read.
    ClientLink link(::open("/dev/zero", O_RDONLY | O_CLOEXEC), ClientLink::Kind::Terminal, "zero");
    struct Host : ReaderHost {
        void DataArrived() override {}
        void LinkLost() override {}
    } host;
    TBFClientReadThread reader(link, host, 4096, 1);
    std::atomic<bool> done{false};
    // Discard runs on its own thread because on a line that never falls silent it might not
    // return; the test waits up to 10 s for it.
    std::thread discard([&] {
        reader.Discard();
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
    // The line falls silent (end of file), so a Discard that did not end
    // ends now rather than hanging the run.
    const int silent = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(silent, link.Descriptor());
    ::close(silent);
    // The join comes after the line is replaced by /dev/null, so the thread ends either way;
    // afterwards nothing is left buffered.
    discard.join();
    EXPECT_EQ(reader.Buffered(), 0u);
}
