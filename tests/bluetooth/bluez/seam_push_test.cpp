// A push through the BlueZ stack's sockets as a real phone would take it:
// the program's Object Push client opens the Microsoft stack's path (radio
// from the mock bluetoothd, the channel from our SDP client, an RFCOMM
// socket, OBEX), and where the kernel's L2CAP and RFCOMM sockets would be
// the stack's socket factory hands out socketpairs: a scripted SDP server
// on one, our libopenobex phone serving the other's far end.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/pin_answer.h"
#include "bluetooth/stack/stack_set.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/transfer/obex/object_push_client.h"
#include "bluez_peers.h"
#include "scripted_sdp_server.h"
#include "seam_sockets.h"
#include "support/phone_process.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace tumoli::bluetooth;
using namespace tumoli::test;

namespace {

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return s;
}

int NonBlocking(int fd) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// What the phone's side of the seam holds: one SDP link, one RFCOMM link,
// each handed out once, and what was asked for.
struct PhoneLinks {
    ScriptedSdpServer sdp{
        {{SdpStep::Answer, SdpAnswer(SdpLists({kSerialPortRecord, kObjectPushRecord}), {})}}};
    int rfcomm = -1;
    std::atomic<int> askedChannel{-1}, askedPsm{-1};
    std::string askedDevice;

    static std::string Text(const uint8_t d[6]) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", d[5], d[4], d[3], d[2],
                      d[1], d[0]);
        return buf;
    }
    static int Rfcomm(void* context, const uint8_t device[6], uint16_t channel) {
        auto* self = static_cast<PhoneLinks*>(context);
        self->askedChannel = channel;
        self->askedDevice = Text(device);
        const int fd = std::exchange(self->rfcomm, -1);
        if (fd < 0) errno = ECONNREFUSED;
        return NonBlocking(fd);
    }
    static int L2cap(void* context, const uint8_t[6], uint16_t psm) {
        auto* self = static_cast<PhoneLinks*>(context);
        self->askedPsm = psm;
        return NonBlocking(self->sdp.TakeClientFd());
    }
};

// A mock bluetoothd with one adapter on a private bus, our phone behind
// the seam's RFCOMM link, and the tests' copy of the BlueZ pair loaded with
// its sockets put behind the seam.
struct SeamWorld {
    SeamWorld() {
        if (!bluetoothd.Running() || bluetoothd.AddAdapter("hci0", "pc").empty()) return;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
        int pair[2];
        if (::mkdir(inbox.c_str(), 0700) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return;
        ::fcntl(pair[0], F_SETFD, FD_CLOEXEC); // ours; the phone inherits only its end
        phone = std::make_unique<PhoneProcess>(
            TUMOLI_PHONE, std::vector<std::string>{"--inbox", inbox, "--mtu", "4096",
                                                   "fd:" + std::to_string(pair[1])});
        ::close(pair[1]);
        links.rfcomm = pair[0];
        provider = std::make_unique<DlStackProvider>(std::vector<std::string>{SEAM_STACK_DIR});
        api = std::make_unique<TBFAPI>(*provider);
        seam = std::make_unique<SeamSockets>(&PhoneLinks::Rfcomm, &PhoneLinks::L2cap, &links);
        ok = seam->Ok() && api->BluetoothAPIs().Contains(baWinSock);
    }
    ~SeamWorld() {
        seam.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    PrivateSystemBus bus;
    MockBluetoothd bluetoothd{bus};
    TempDir dir;
    const std::string inbox = dir / "inbox";
    PhoneLinks links;
    std::unique_ptr<PhoneProcess> phone;
    std::unique_ptr<DlStackProvider> provider;
    std::unique_ptr<TBFAPI> api;
    std::unique_ptr<SeamSockets> seam;
    bool ok = false;
};

} // namespace

TEST(BluezSeam, APushReachesThePhoneByteForByte) {
    SeamWorld world;
    ASSERT_TRUE(world.ok);
    PhoneLinks& links = world.links;
    TBFClientPaths paths(world.api.get());
    TBFObjectPushClient client(paths);
    client.BluetoothTransport().SetAddress("(00:1A:2B:3C:4D:5E)");
    client.Open();
    EXPECT_EQ(links.askedPsm, 1);
    EXPECT_EQ(links.askedChannel, 9); // the Object Push record's, not the serial port's
    EXPECT_EQ(links.askedDevice, "00:1A:2B:3C:4D:5E");
    const std::string name = "铃声 mix.mp3";
    WriteFile(world.dir / name, Pattern(200000));
    EXPECT_EQ(client.PutFile(world.dir / name), 200000u);
    client.Close();
    EXPECT_TRUE(world.phone->WaitForLine("received " + name + " 200000"));
    EXPECT_TRUE(ReadFile(world.inbox + "/" + name) == Pattern(200000));
}

// A service search needs no bonding: an unpaired phone shows its records
// and nobody is asked. The link to a phone that is not paired waits for a
// bonding through our agent (BlueZ would ask only its default agent about a bonding the
// kernel's link starts). Refused, a link that asked for authentication is
// not made; a plain one is tried all the same (the phone decides whether
// it takes a push unpaired). A pairing already under way lets the link go
// ahead. Answered, the phone is paired and the link follows.
TEST(BluezSeam, APhoneNotPairedIsBondedBeforeTheLink) {
    constexpr const char* kPasskeyPhone = "00:1A:2B:3C:4D:5E";
    constexpr const char* kPinPhone = "00:0E:07:11:22:33";
    SeamWorld world;
    ASSERT_TRUE(world.ok);
    MockBluetoothd& bluetoothd = world.bluetoothd;
    ASSERT_TRUE(bluetoothd.AddPhone("hci0", kPasskeyPhone, "N73", 0x5A020C, false, false));
    ASSERT_TRUE(bluetoothd.SetPairMethod(kPasskeyPhone, "RequestPasskey"));
    ASSERT_TRUE(bluetoothd.AddPhone("hci0", kPinPhone, "W800i", 0x5A0204, false, false));
    RecordingPort port;
    PinAnswer answer(port, "0815");
    TBFAuthenticator auth(*world.api, &port);
    auth.OnPINRequest = [&](TBFAuthenticator& a, const std::string& address, std::string& pin) {
        pin = answer.Answer(address, a.AskingForPasskey() ? PinKind::Passkey : PinKind::Pin);
    };
    auth.Open();
    std::optional<TBFBluetoothServices> services;
    RunWhilePumping(
        [&] { services = EnumServices(*world.api, "(00:1A:2B:3C:4D:5E)", false, nullptr); });
    ASSERT_TRUE(services.has_value());
    EXPECT_TRUE(std::any_of(services->begin(), services->end(), [](const auto& service) {
        return service.UUID16 == 0x1105 && service.Channel == 9;
    })) << services->size();
    EXPECT_TRUE(port.Calls().empty());

    // The send's thread opens; this one, the authenticator's, answers.
    const auto open = [&](const std::string& address, bool authenticate) {
        const PinTarget target(answer, address);
        world.links.askedChannel = -1;
        bool opened = false;
        RunWhilePumping([&] {
            TBFClientPaths paths(world.api.get());
            TBFObjectPushClient client(paths);
            client.BluetoothTransport().SetAddress(address);
            client.BluetoothTransport().SetPort(9);
            client.BluetoothTransport().SetAuthentication(authenticate);
            client.Open();
            opened = true;
            client.Close();
        });
        return opened;
    };
    EXPECT_FALSE(open("(00:1A:2B:3C:4D:5E)", true)); // the user cancels the passkey
    EXPECT_EQ(world.links.askedChannel, -1);
    EXPECT_TRUE(open("(00:1A:2B:3C:4D:5E)", false));
    EXPECT_EQ(world.links.askedChannel, 9);
    EXPECT_FALSE(bluetoothd.DevicePaired("hci0", kPasskeyPhone));
    const auto calls = port.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RequestPin((00:1A:2B:3C:4D:5E))"), 2)
        << ::testing::PrintToString(calls);

    ASSERT_TRUE(bluetoothd.AddPhone("hci0", "00:0E:07:44:55:66", "K800i", 0x5A0204, false, false));
    ASSERT_TRUE(bluetoothd.SetPairMethod("00:0E:07:44:55:66", "InProgress"));
    open("(00:0E:07:44:55:66)", true); // the phone's one link is used up
    EXPECT_EQ(world.links.askedChannel, 9);

    open("(00:0E:07:11:22:33)", true);
    EXPECT_EQ(world.links.askedChannel, 9);
    EXPECT_TRUE(bluetoothd.DevicePaired("hci0", kPinPhone));
    EXPECT_EQ(bluetoothd.PinAnswers(),
              (std::vector<std::string>{"00:0E:07:11:22:33 RequestPinCode 0815"}));
    auth.Close();
}

// A lookup that may use the cache takes the records of the last search
// without reaching the phone again; a fresh one searches.
TEST(BluezSeam, ACachedLookupTakesTheLastSearchsRecords) {
    SeamWorld world;
    ASSERT_TRUE(world.ok);
    const auto lookUp = [&](bool useCache) {
        world.links.askedPsm = -1;
        std::optional<TBFBluetoothServices> services;
        RunWhilePumping(
            [&] { services = EnumServices(*world.api, "(00:1A:2B:3C:4D:5E)", useCache, nullptr); });
        return services.value_or(TBFBluetoothServices{});
    };
    const auto searched = lookUp(false);
    EXPECT_EQ(world.links.askedPsm, 1);
    ASSERT_FALSE(searched.empty());
    const auto cached = lookUp(true);
    EXPECT_EQ(world.links.askedPsm, -1);
    ASSERT_EQ(cached.size(), searched.size());
    for (size_t i = 0; i < cached.size(); ++i)
        EXPECT_EQ(cached[i].Channel, searched[i].Channel) << i;
    lookUp(false); // the phone's one SDP link is used up: this search fails
    EXPECT_EQ(world.links.askedPsm, 1);
}
