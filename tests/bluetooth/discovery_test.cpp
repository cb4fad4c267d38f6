// Radios, devices and services through each stack, decoded from records the
// test writes byte by byte at the offsets the stacks use.

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/stack_records.h"
#include "bluetooth/stack/toshiba_completion.h"
#include "fake_stacks.h"
#include "support/pump.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace tumoli::bluetooth;
using namespace tumoli::test;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes the listed bytes in order starting at offset. Used to lay out records field by field at
// the offsets the stacks use.
void Put(MutableByteSpan buf, size_t offset, std::initializer_list<uint8_t> bytes) {
    size_t i = offset;
    for (uint8_t b : bytes)
        buf[i++] = b;
}
// Copies only the characters, with no terminating zero.
void PutText(MutableByteSpan buf, size_t offset, std::string_view text) {
    std::memcpy(buf.data() + offset, text.data(), text.size());
}
// Copies the value's four bytes in the host's byte order.
void Put32(MutableByteSpan buf, size_t offset, uint32_t v) {
    std::memcpy(buf.data() + offset, &v, 4);
}
void Put64(MutableByteSpan buf, size_t offset, uint64_t v) {
    std::memcpy(buf.data() + offset, &v, 8);
}

// A radio that names only its stack, which is all Discover and EnumServices take from it in these
// tests.
TBFBluetoothRadio RadioOf(TBFBluetoothAPI api) {
    TBFBluetoothRadio r;
    r.API = api;
    return r;
}

} // namespace

TEST(BlueSoleilDiscovery, DevicesNamesAndConnections) {
    FakeProvider p;
    p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(p.log);
        // The buffer arrives 8400 bytes long, room for 100 records of 84 bytes, with the size
        // field already set. Records start at 0, 84 and 168, with the address at offset 4 in each.
        f->inquire = [](uint8_t, uint32_t& length, MutableByteSpan b) {
            EXPECT_EQ(length, 8400u);
            EXPECT_EQ(b[0], 84); // the first record's size field
            // 1: named, paired; 2 and 3: no name.
            Put(b, 4, {0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00});
            // The class bytes 04 02 5A come out as 0x5A0204, so the three bytes are read least
            // significant first.
            Put(b, 10, {0x04, 0x02, 0x5A});
            // The carriage return and the line feed each become a space in the name, giving Nokia
            // 6230 with two spaces.
            PutText(b, 13, "Nokia\r\n6230");
            // Setting offset 80 to 1 marks the first device both paired and remembered.
            Put32(b, 80, 1);
            Put(b, 84 + 4, {0x02, 0, 0, 0, 0, 0});
            Put(b, 168 + 4, {0x03, 0, 0, 0, 0, 0});
            // The 302 bytes hold three whole 84-byte records plus 50 bytes left over, so three
            // devices are decoded.
            length = 3 * 84 + 50; // a stray tail is no record
            return 1u;
        };
        // Remote details arrive in a 124-byte record with the address at 4. Only the second device
        // gets a name at 13 and a connected flag at 108.
        f->remote = [](uint32_t mask, babi::bluesoleil::DeviceInfoEx& info) {
            const MutableByteSpan r = MutableBytesOf(info);
            EXPECT_EQ(r[0], 124);
            if (r[4] == 0x02) {
                PutText(r, 13, "Moto");
                Put32(r, 108, 1);
            }
            (void)mask;
            return 1u;
        };
        return f;
    };
    TBFAPI api(p);
    TBFBluetoothDiscovery d(api);
    const auto radio = RadioOf(baBlueSoleil);
    const auto devices = d.Discover(&radio, false, true, false);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 3u);
    const auto& n = (*devices)[0];
    // The six address bytes are printed last byte first, so 5E 4D 3C 2B 1A 00 reads
    // (00:1A:2B:3C:4D:5E). AddressValue holds the same 48 bits as a number.
    EXPECT_EQ(n.Address, "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(n.AddressValue, 0x001A2B3C4D5Eull);
    EXPECT_EQ(n.ClassOfDevice, 0x5A0204u);
    EXPECT_EQ(n.Name, "Nokia  6230");
    EXPECT_TRUE(n.Paired && n.Remembered);
    EXPECT_EQ((*devices)[1].Name, "Moto");
    EXPECT_TRUE((*devices)[1].Connected);
    // A device with no name shows the placeholder through DisplayName.
    EXPECT_EQ((*devices)[2].DisplayName(), "<Without name>");
    // A named device asks only for the connection state; nameless ones for the name too.
    const auto lines = p.log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BT_GetRemoteDeviceInfo(0x40)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BT_GetRemoteDeviceInfo(0x41)"), 2);
}

TEST(BlueSoleilDiscovery, InquiryErrorsAndEmptyInquiry) {
    FakeProvider p;
    // The result 3 fails the discovery with the not-ready message, while 1 with no records gives
    // an empty list.
    uint32_t result = 3;
    p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(p.log);
        f->inquire = [&](uint8_t, uint32_t& length, MutableByteSpan) {
            length = 0;
            return result;
        };
        return f;
    };
    TBFAPI api(p);
    TBFBluetoothDiscovery d(api);
    const auto radio = RadioOf(baBlueSoleil);
    try {
        d.Discover(&radio, true, true, false);
        FAIL();
    } catch (const BFError& e) {
        EXPECT_STREQ(e.what(), "Bluetooth Not Ready.");
    }
    // With these arguments the inquiry logs 2, against the 3 logged in the two-stacks detection
    // test, where the second argument is false and no radio is given.
    EXPECT_TRUE(p.log.Has("BT_InquireDevices(2)"));
    result = 1;
    EXPECT_TRUE(d.Discover(&radio, true, true, false)->empty());
}

TEST(BlueSoleilDiscovery, ServicesWithASerialChannel) {
    FakeProvider p;
    p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(p.log);
        // Browse records are 140 bytes with the size field set, the service class little-endian at
        // 8 and the name at 10. Two records, OPP with 0x1105 and SPP with 0x1101, fill 280 bytes.
        f->browse = [](uint32_t& length, MutableByteSpan b) {
            EXPECT_EQ(b[0], 140);
            Put(b, 8, {0x05, 0x11});
            PutText(b, 10, "OPP");
            Put(b, 140 + 8, {0x01, 0x11});
            PutText(b, 150, "SPP");
            length = 280;
            return 1u;
        };
        // Each service's search gets a 156-byte record with the class at 8. A result other than 1
        // drops that service; for a kept service, the byte at 152 becomes its Channel.
        f->search = [](uint32_t&, MutableByteSpan b) {
            EXPECT_EQ(b[0], 156);
            const uint16_t cls = static_cast<uint16_t>(b[8] | b[9] << 8);
            if (cls != 0x1105) return 10u; // no serial service for the other
            b[152] = 9;
            return 1u;
        };
        return f;
    };
    TBFAPI api(p);
    const auto radio = RadioOf(baBlueSoleil);
    // Only the service whose search succeeded is listed, so a service without a serial channel is
    // left out.
    const auto services = EnumServices(api, "(00:1A:2B:3C:4D:5E)", false, &radio);
    ASSERT_TRUE(services);
    ASSERT_EQ(services->size(), 1u);
    EXPECT_EQ((*services)[0].UUID16, 0x1105);
    EXPECT_EQ((*services)[0].Name, "OPP");
    EXPECT_EQ((*services)[0].Channel, 9);
}

TEST(RecordCounts, NeverPastTheBuffer) {
    // The record count is bounded by the buffer as well as by the stated length. 168 bytes hold
    // two 84-byte records even when the length says 0xFFFFFFFF, and a length of 100 allows only
    // one.
    Bytes buffer(168, 0);
    EXPECT_EQ(DecodeBlueSoleilInquiry(buffer, 0xFFFFFFFF).size(), 2u);
    EXPECT_EQ(DecodeBlueSoleilInquiry(buffer, 100).size(), 1u);
    // 7000 bytes hold 50 browse records of 140 bytes, though the length claims 8000.
    EXPECT_EQ(DecodeBlueSoleilBrowse(Bytes(7000, 0), 8000).size(), 50u);
    Bytes block(4 + 50 * 268, 0);
    Put32(block, 0, 1000);
    // A WidComm block that counts 1000 devices yields the 50 whole 268-byte records after its
    // 4-byte count. Cut to one record plus 10 bytes, it yields one.
    EXPECT_EQ(DecodeWidCommInquiry(block).size(), 50u);
    EXPECT_EQ(DecodeWidCommInquiry(ByteSpan(block).first(4 + 268 + 10)).size(), 1u);
    // Two 264-byte Toshiba records fit, although the count says 5.
    EXPECT_EQ(DecodeToshibaDevices(Bytes(264 * 2, 0), 5).size(), 2u);
    // A COM list of 33 bytes counting 1000 ports: the one name inside.
    Bytes comList(33, 0);
    Put32(comList, 0, 1000);
    PutText(comList, 12, " com7");
    // The port name is trimmed and upper-cased, and a count of 1000 reads no further than the 33
    // bytes.
    EXPECT_EQ(DecodeToshibaComList(comList), std::vector<std::string>{"COM7"});
}

TEST(WidCommDiscovery, RecordsAndAFailedInquiry) {
    FakeProvider p;
    bool works = true;
    p.widComm = [&] {
        auto f = std::make_unique<FakeWidComm>(p.log);
        // The flag is read each time an API loads WidComm, so setting works to false affects only
        // the API built after it.
        f->inquiryWorks = works;
        f->fill = [](babi::widcomm::InquiryBlock& block) {
            // One record follows the count: address at 4, class at 10, name from 13, and the two
            // flags at 264 and 268 that together make the device paired, remembered and connected.
            const MutableByteSpan b = MutableBytesOf(block);
            Put32(b, 0, 1);
            Put(b, 4, {0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00});
            Put(b, 4 + 6, {0x5A, 0x02, 0x0C}); // most significant byte first
            PutText(b, 4 + 9, "三星 E908");
            Put32(b, 4 + 260, 1);
            Put32(b, 4 + 264, 1);
        };
        return f;
    };
    {
        TBFAPI api(p);
        TBFBluetoothDiscovery d(api);
        // WidComm reports its one radio named WD, with a class of 0.
        const auto radios = d.EnumRadios();
        ASSERT_EQ(radios.size(), 1u);
        EXPECT_EQ(radios[0].Name, "WD");
        EXPECT_EQ(radios[0].ClassOfDevice, 0u);
        // With no radio given, WidComm, as the only stack, serves the inquiry. The UTF-8 name
        // comes through unchanged.
        const auto devices = d.Discover(nullptr, true, true, false);
        ASSERT_TRUE(devices);
        ASSERT_EQ(devices->size(), 1u);
        EXPECT_EQ((*devices)[0].ClassOfDevice, 0x5A020Cu);
        EXPECT_EQ((*devices)[0].Name, "三星 E908");
        EXPECT_TRUE((*devices)[0].Paired && (*devices)[0].Remembered && (*devices)[0].Connected);
    }
    works = false;
    TBFAPI api(p);
    TBFBluetoothDiscovery d(api);
    // When the inquiry fails, the result is absent, rather than an empty list or an exception.
    EXPECT_FALSE(d.Discover(nullptr, false, true, false).has_value());
}

namespace {

// A lookup result as the Microsoft stack lays it out: the query set at the
// buffer's start, everything it points to behind it.
uint32_t LookupResult(MutableByteSpan b, std::string_view name, std::optional<uint64_t> address,
                      const Bytes& blob) {
    // Pointers are stored as absolute addresses inside the buffer, so a decoder given a different
    // base finds them outside the block.
    const auto base = reinterpret_cast<uintptr_t>(b.data());
    // The query set fills the first 120 bytes, with its size field at 0. The name pointer goes at
    // 8, an address-list count and pointer at 88 and 96, and the blob pointer at 112.
    size_t at = 120;
    Put32(b, 0, 120);
    Put32(b, 40, 16);
    PutText(b, at, name);
    Put64(b, 8, base + at);
    at += name.size() + 1;
    if (address) {
        // The address entry takes 40 bytes at cs, with the remote address pointer at 16 and its
        // length of 30 at 24. The 30-byte address record follows at sa, with the 64-bit address
        // after its first two bytes.
        const size_t cs = at, sa = at + 40;
        Put64(b, cs + 16, base + sa);
        Put32(b, cs + 24, 30);
        Put(b, sa, {32, 0});
        Put64(b, sa + 2, *address);
        Put32(b, 88, 1);
        Put64(b, 96, base + cs);
        at = sa + 30;
    }
    // The blob header holds the blob's length and a pointer to the data just after the 16-byte
    // header.
    if (!blob.empty()) {
        Put32(b, at, static_cast<uint32_t>(blob.size()));
        Put64(b, at + 8, base + at + 16);
        std::memcpy(b.data() + at + 16, blob.data(), blob.size());
        Put64(b, 112, base + at);
        at += 16 + blob.size();
    }
    // Returns the bytes used. With the name Name and an address, the blob header starts at 120 + 5
    // + 40 + 30 = 195.
    return static_cast<uint32_t>(at);
}

const Bytes kPushRecord = {0x35, 0x21, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x05, 0x09, 0x00,
                           0x01, 0x35, 0x03, 0x19, 0x11, 0x05, 0x09, 0x00, 0x04, 0x35, 0x0C, 0x35,
                           0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x0C};

} // namespace

TEST(MicrosoftDiscovery, DevicesFromLookupsAndDeviceRecords) {
    FakeProvider p;
    p.winsock = [&] {
        auto f = std::make_unique<FakeWinsock>(p.log);
        int n = 0;
        // Each call fills the next of three results, then returns -1 to end the lookup. The copy
        // of n lives in the mutable lambda, so it keeps counting across calls.
        f->next = [n](uint32_t flags, uint32_t& length, MutableByteSpan b) mutable {
            EXPECT_EQ(flags, 0x132u | 0x1000u);
            EXPECT_EQ(length, 4097u);
            switch (n++) {
            case 0:
                LookupResult(b, "<Without name>", 0x001A2B3C4D5Eull, {});
                return 0;
            case 1:
                LookupResult(b, "Bad", 0x0000000000BADull, {});
                return 0;
            case 2:
                LookupResult(b, "No address", std::nullopt, {});
                return 0;
            default:
                return -1;
            }
        };
        // The first device's address text has extra characters after the closing parenthesis,
        // which are cut off. The second device's text lacks the closing parenthesis and is
        // rejected.
        f->toString = [](ByteSpan a, MutableByteSpan text, uint32_t& length) {
            EXPECT_EQ(length, 256u);
            const auto* s = a[2] == 0x5E ? "(00:1A:2B:3C:4D:5E)garbage" : "(00:00:00:00:0B:AD";
            PutText(text, 0, s);
            return 0;
        };
        return f;
    };
    p.ms = [&] {
        auto f = std::make_unique<FakeMs>(p.log);
        // Device details: size field 560, class at 16, three flags at 20 to 28, a last-seen time
        // at 32, an all-zero last-used time after it, and a UTF-16 name at 64.
        f->deviceInfo = [](babi::ms::DeviceInfo& info) {
            const MutableByteSpan r = MutableBytesOf(info);
            EXPECT_EQ(r[0], 0x30); // 560
            EXPECT_EQ(r[1], 0x02);
            Put32(r, 16, 0x5A0204);
            Put32(r, 20, 1);
            Put32(r, 24, 1);
            Put32(r, 28, 1);
            Put(r, 32,
                {0xD8, 0x07, 5, 0, 0, 0, 12, 0, 12, 0, 0, 0, 0, 0, 0, 0}); // 2008-05-12 12:00
            Put(r, 64, {'N', 0, '7', 0, '3', 0});
            return 0u;
        };
        return f;
    };
    TBFAPI api(p);
    TBFBluetoothDiscovery d(api);
    const auto radio = RadioOf(baWinSock);
    const auto devices = d.Discover(&radio, false, true, false);
    ASSERT_TRUE(devices);
    // The result without an address is not listed either, and the looked-up name is replaced by
    // the name from the device record.
    ASSERT_EQ(devices->size(), 1u); // a bad address text skips the device
    const auto& dev = (*devices)[0];
    EXPECT_EQ(dev.Address, "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(dev.Name, "N73");
    EXPECT_EQ(dev.ClassOfDevice, 0x5A0204u);
    EXPECT_TRUE(dev.Paired && dev.Connected && dev.Remembered);
    // The time is given as a day count with the time of day as a fraction, so noon adds .5. The
    // all-zero last-used time becomes 0.
    EXPECT_DOUBLE_EQ(dev.LastSeen, 39580.5);
    EXPECT_EQ(dev.LastUsed, 0);
    EXPECT_TRUE(p.log.Has("WSALookupServiceEnd"));
}

// A service result larger than the buffer: the buffer grows to what the
// stack asks for and the same result is read again.
TEST(MicrosoftDiscovery, ServiceLookupGrowsTheBufferOnce) {
    FakeProvider p;
    p.ms = [&] { return std::make_unique<FakeMs>(p.log); };
    FakeWinsock* ws = nullptr;
    p.winsock = [&] {
        auto f = std::make_unique<FakeWinsock>(p.log);
        int n = 0;
        // The buffer starts at 6144 bytes. The first call asks for 9000 and fails, and the same
        // result is then read again with 9000 bytes.
        f->next = [n](uint32_t flags, uint32_t& length, MutableByteSpan b) mutable {
            EXPECT_EQ(flags, 0x83B0u);
            switch (n++) {
            case 0:
                length = 9000;
                return -1;
            case 1:
                EXPECT_EQ(b.size(), 9000u);
                LookupResult(b, "OPP", std::nullopt, kPushRecord);
                return 0;
            case 2:
                // A request for 70000 bytes is not granted and ends the lookup. The log shows 6144
                // twice because the buffer is back at 6144 for the call after the grown one.
                length = 70000;
                return -1; // beyond any sound size: the end
            default:
                ADD_FAILURE();
                return -1;
            }
        };
        ws = f.get();
        return f;
    };
    TBFAPI api(p);
    const auto radio = RadioOf(baWinSock);
    const auto services = EnumServices(api, "(00:1a:2b:3c:4d:5e)", true, &radio);
    ASSERT_TRUE(services);
    ASSERT_EQ(services->size(), 1u);
    EXPECT_EQ((*services)[0].UUID16, 0x1105);
    EXPECT_EQ((*services)[0].Channel, 12);
    // The address, passed in lower case, is given to the lookup upper-cased as its context.
    EXPECT_EQ(ws->lastContext, "(00:1A:2B:3C:4D:5E)");
    const auto lines = p.log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WSALookupServiceNextA(6144)"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WSALookupServiceNextA(9000)"), 1);
}

TEST(MicrosoftRecords, PointersOutsideTheBlockAreNotFollowed) {
    Bytes b(400, 0);
    // With the name Name, the blob's length field sits at 195. Decoding at the buffer's own base
    // follows the address pointer and finds a remote address.
    LookupResult(b, "Name", 0x1122334455ull, kPushRecord);
    const auto base = reinterpret_cast<uintptr_t>(b.data());
    ASSERT_TRUE(DecodeMsLookupResult(b, base)->Remote);
    // Seen at another base, every pointer leads outside: nothing is read.
    const auto moved = DecodeMsLookupResult(b, base + 4096);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->Remote);
    EXPECT_TRUE(moved->Blob.empty());
    EXPECT_TRUE(moved->InstanceName.empty());
    // A blob longer than the block is dropped whole.
    Put32(b, 120 + 5 + 40 + 30, 0xFFFFFFF0);
    EXPECT_TRUE(DecodeMsLookupResult(b, base)->Blob.empty());
    // A block shorter than the 120-byte query set gives no result at all.
    EXPECT_FALSE(DecodeMsLookupResult(ByteSpan(b).first(100), base));
}

// The Toshiba inquiry completes by a posted message to a window of the
// waiting thread; progress codes are dropped, and a completion that never
// comes is a failure after the time-out, not a hang.
TEST(ToshibaDiscovery, WaitsOnItsOwnThreadWithATimeOut) {
    FakeProvider p;
    std::thread late;
    bool complete = true;
    std::promise<void> gaveUp; // the waiting side timed out
    const std::shared_future<void> gaveUpSeen = gaveUp.get_future().share();
    p.toshiba = [&] {
        auto f = std::make_unique<FakeToshiba>(p.log);
        // The fake starts a thread that fills the device list and the status, then posts a
        // progress message and, when complete, the completion message to the waiting thread's
        // window.
        f->discover = [&](uint8_t** list, int32_t* status, HWND w, UINT m) {
            EXPECT_EQ(m, 4034u);
            late = std::thread([=] {
                // Late: only once the waiting side has given up.
                if (!complete) {
                    // In the late case, the thread waits until Discover has returned before
                    // writing, and then frees its block itself.
                    EXPECT_EQ(gaveUpSeen.wait_for(std::chrono::seconds(10)),
                              std::future_status::ready);
                }
                auto* block = static_cast<uint8_t*>(std::calloc(1, 4 + 264));
                Put32(MutableByteSpan(block, 268), 0, 1);
                Put(MutableByteSpan(block, 268), 4 + 4, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
                Put32(MutableByteSpan(block, 268), 4 + 10, 0x5A0204);
                PutText(MutableByteSpan(block, 268), 4 + 14, "东芝手机");
                *list = block;
                *status = 0;
                tumoli::platform::PostMessage(w, m, 0x600001, 0); // progress
                if (complete)
                    tumoli::platform::PostMessage(w, m, 0x6000FF, 0);
                else
                    std::free(block); // nobody will read it
            });
            return true;
        };
        return f;
    };
    TBFAPI api(p);
    // A 100 ms time-out keeps the late case short.
    api.ToshibaInquiryTimeoutMs = 100;
    const auto radio = RadioOf(baToshiba);
    std::optional<TBFBluetoothDevices> devices;
    int otherHandled = -1;
    std::thread worker([&] { // the scan worker: the main thread's loop does not run
        // Another window of the waiting thread: its message waits for the loop.
        int handled = 0;
        // A second window on the worker thread gets a message with the same number and the
        // completion code, and Discover must not dispatch it.
        tumoli::platform::FunctionWindow other(
            [&](UINT, tumoli::platform::WPARAM, tumoli::platform::LPARAM) {
                ++handled;
                return tumoli::platform::LRESULT{0};
            });
        tumoli::platform::PostMessage(other.Handle(), 4034, 0x6000FF, 0);
        TBFBluetoothDiscovery d(api);
        devices = d.Discover(&radio, false, true, false);
        // Handled is read right after Discover and before the worker's own message loop runs, so a
        // value of 0 shows the wait dispatched only its own window's messages.
        otherHandled = handled;
        // Pumping the queue afterwards delivers the other window's message exactly once.
        tumoli::platform::ProcessMessages();
        EXPECT_EQ(handled, 1);
    });
    worker.join();
    EXPECT_EQ(otherHandled, 0);
    late.join();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].Address, "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ((*devices)[0].Name, "东芝手机");
    // Toshiba devices found by an inquiry are not marked remembered.
    EXPECT_FALSE((*devices)[0].Remembered);

    complete = false;
    worker = std::thread([&] {
        TBFBluetoothDiscovery d(api);
        devices = d.Discover(&radio, false, true, false);
        gaveUp.set_value();
    });
    worker.join();
    // Without a completion, the discovery times out and returns an empty list rather than an
    // absent one.
    EXPECT_TRUE(devices && devices->empty());
    late.join(); // its late writes land in cells kept for it
}

TEST(ToshibaRecords, AnalysedListPointersStayInTheBlock) {
    // One record: class 0x1105 and the name "OPP", pointers relative to base.
    Bytes b(8 + 127 + 20 + 3, 0);
    const uint64_t base = 0x10000;
    Put32(b, 0, 1);
    Put32(b, 4, static_cast<uint32_t>(b.size()));
    Put32(b, 8 + 8, 1);
    Put64(b, 8 + 12, base + 135);
    Put32(b, 8 + 32, 3);
    Put64(b, 8 + 36, base + 155);
    Put32(b, 135, 16);
    // The class data is a length of 16 followed by the bytes 00 00 11 05, which are read as UUID16
    // 0x1105.
    Put(b, 139, {0x00, 0x00, 0x11, 0x05});
    PutText(b, 155, "OPP");
    auto list = DecodeToshibaAnalyzed(b, base);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].HasClass);
    EXPECT_EQ(list[0].Service.UUID16, 0x1105);
    EXPECT_EQ(list[0].Service.Name, "OPP");
    // A name that runs past the block's end is dropped, the rest kept.
    Put32(b, 8 + 32, 4);
    list = DecodeToshibaAnalyzed(b, base);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].Service.Name.empty());
    EXPECT_EQ(list[0].Service.UUID16, 0x1105);
    // A count larger than the block holds.
    Put32(b, 0, 100);
    EXPECT_EQ(DecodeToshibaAnalyzed(b, base).size(), 1u);

    // Byte 4 decides whether the parameter holds a channel: with 0x08 the channel is byte 14, and
    // with 0x01 there is none.
    Bytes parameter(19, 0);
    parameter[4] = 0x08;
    parameter[14] = 7;
    EXPECT_EQ(DecodeToshibaChannel(parameter).value_or(0), 7);
    parameter[4] = 0x01;
    EXPECT_FALSE(DecodeToshibaChannel(parameter));
}

TEST(Discovery, NonBlockingResultArrivesOnTheComponentsThread) {
    FakeProvider p;
    p.blueSoleil = [&] {
        auto f = std::make_unique<FakeBlueSoleil>(p.log);
        f->local = [](uint32_t, babi::bluesoleil::DeviceInfoEx&) { return 1u; };
        // One 84-byte record with the address bytes 1 to 6, printed in reverse as
        // (06:05:04:03:02:01).
        f->inquire = [](uint8_t, uint32_t& length, MutableByteSpan b) {
            Put(b, 4, {1, 2, 3, 4, 5, 6});
            length = 84;
            return 1u;
        };
        return f;
    };
    TBFAPI api(p);
    TBFBluetoothDiscovery d(api);
    std::optional<std::optional<TBFBluetoothDevices>> got;
    d.OnComplete = [&](TBFBluetoothDiscovery&, std::optional<TBFBluetoothDevices> devices) {
        got = std::move(devices);
    };
    // With the third argument false, Discover returns nothing at once and reports busy, and a
    // second call while busy throws.
    EXPECT_FALSE(d.Discover(nullptr, true, false, false));
    EXPECT_TRUE(d.Busy());
    EXPECT_THROW(d.Discover(nullptr, true, false, false), BFError);
    // The result arrives through OnComplete only while the test pumps messages on this thread.
    ASSERT_TRUE(PumpUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(d.Busy());
    ASSERT_TRUE(*got);
    EXPECT_EQ((**got)[0].Address, "(06:05:04:03:02:01)");
    // Without a handler the list is simply freed.
    d.OnComplete = nullptr;
    // Without a handler, the run still completes and clears Busy.
    d.Discover(nullptr, true, false, false);
    ASSERT_TRUE(PumpUntil([&] { return !d.Busy(); }));

    // A component destroyed before its loop runs again: its thread has
    // finished and posted, and the list goes with the component (the leak
    // checker of the sanitizer build sees one left behind).
    {
        TBFBluetoothDiscovery gone(api);
        gone.Discover(nullptr, true, false, false);
    }
    tumoli::platform::ProcessMessages(); // the notices find no window
}
