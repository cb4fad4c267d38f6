// A push through the BlueZ stack's sockets as a real phone would take it:
// the program's Object Push client opens the Microsoft stack's path (radio
// from the mock bluetoothd, the channel from our SDP client, an RFCOMM
// socket, OBEX), and where the kernel's L2CAP and RFCOMM sockets would be
// the stack's socket factory hands out socketpairs: a scripted SDP server
// on one, our libopenobex phone serving the other's far end.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/bf_api.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/pin_answer.h"
#include "bluetooth/transfer/client_paths.h"
#include "bluetooth/transfer/object_push_client.h"
#include "bluez_peers.h"
#include "scripted_sdp_server.h"
#include "support/phone_process.h"
#include "support/pump.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace tumoli::bluetooth;
using namespace tumoli::test;

namespace {

using Connect = int (*)(void* context, const uint8_t device[6], uint16_t port);
using UseTestSockets = void (*)(Connect rfcomm, Connect l2cap, void* context);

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

} // namespace

TEST(BluezSeam, APushReachesThePhoneByteForByte) {
    PrivateSystemBus bus;
    MockBluetoothd bluetoothd(bus);
    ASSERT_TRUE(bluetoothd.Running());
    ASSERT_FALSE(bluetoothd.AddAdapter("hci0", "pc").empty());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);

    TempDir dir;
    const std::string inbox = dir / "inbox";
    ASSERT_EQ(::mkdir(inbox.c_str(), 0700), 0);
    PhoneLinks links;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::fcntl(pair[0], F_SETFD, FD_CLOEXEC); // ours; the phone inherits only its end
    PhoneProcess phone(TUMOLI_PHONE,
                       {"--inbox", inbox, "--mtu", "4096", "fd:" + std::to_string(pair[1])});
    ::close(pair[1]);
    links.rfcomm = pair[0];

    DlStackProvider provider({SEAM_STACK_DIR});
    TBFAPI api(provider);
    ASSERT_TRUE(api.BluetoothAPIs().Contains(baWinSock));
    void* ws2 = ::dlopen(SEAM_STACK_DIR "ws2_32.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(ws2, nullptr);
    const auto use = reinterpret_cast<UseTestSockets>(::dlsym(ws2, "TumoliBluezUseTestSockets"));
    ASSERT_NE(use, nullptr);
    use(&PhoneLinks::Rfcomm, &PhoneLinks::L2cap, &links);

    {
        TBFClientPaths paths(&api);
        TBFObjectPushClient client(paths);
        client.BluetoothTransport().SetAddress("(00:1A:2B:3C:4D:5E)");
        client.Open();
        EXPECT_EQ(links.askedPsm, 1);
        EXPECT_EQ(links.askedChannel, 9); // the Object Push record's, not the serial port's
        EXPECT_EQ(links.askedDevice, "00:1A:2B:3C:4D:5E");
        const std::string name = "铃声 mix.mp3";
        WriteFile(dir / name, Pattern(200000));
        EXPECT_EQ(client.PutFile(dir / name), 200000u);
        client.Close();
        EXPECT_TRUE(phone.WaitForLine("received " + name + " 200000"));
        EXPECT_TRUE(ReadFile(inbox + "/" + name) == Pattern(200000));
    }
    use(nullptr, nullptr, nullptr);
    ::dlclose(ws2);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// The link to a phone that is not paired waits for a bonding through our
// agent (BlueZ would ask only its default agent about a bonding the
// kernel's link starts): refused, no link is made and the open fails;
// answered, the link follows and the push goes through.
TEST(BluezSeam, APhoneNotPairedIsBondedBeforeTheLink) {
    constexpr const char* kPhone = "00:1A:2B:3C:4D:5E";
    PrivateSystemBus bus;
    MockBluetoothd bluetoothd(bus);
    ASSERT_TRUE(bluetoothd.Running());
    ASSERT_FALSE(bluetoothd.AddAdapter("hci0", "pc").empty());
    ASSERT_TRUE(bluetoothd.AddPhone("hci0", kPhone, "N73", 0x5A020C, false, false));
    ASSERT_TRUE(bluetoothd.SetPairMethod(kPhone, "RequestPasskey"));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);

    TempDir dir;
    const std::string inbox = dir / "inbox";
    ASSERT_EQ(::mkdir(inbox.c_str(), 0700), 0);
    PhoneLinks links;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    PhoneProcess phone(TUMOLI_PHONE,
                       {"--inbox", inbox, "--mtu", "4096", "fd:" + std::to_string(pair[1])});
    ::close(pair[1]);
    links.rfcomm = pair[0];

    DlStackProvider provider({SEAM_STACK_DIR});
    TBFAPI api(provider);
    void* ws2 = ::dlopen(SEAM_STACK_DIR "ws2_32.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(ws2, nullptr);
    const auto use = reinterpret_cast<UseTestSockets>(::dlsym(ws2, "TumoliBluezUseTestSockets"));
    ASSERT_NE(use, nullptr);
    use(&PhoneLinks::Rfcomm, &PhoneLinks::L2cap, &links);
    RecordingPort port;
    PinAnswer answer(port, "0815");
    {
        TBFAuthenticator auth(api, &port);
        auth.OnPINRequest = [&](TBFAuthenticator& a, const std::string& address, std::string& pin) {
            pin = answer.Answer(address, a.AskingForPasskey() ? PinKind::Passkey : PinKind::Pin);
        };
        auth.Open();
        const PinTarget target(answer, "(00:1A:2B:3C:4D:5E)");
        // The send's thread opens; this one, the authenticator's, answers.
        const auto open = [&] {
            bool opened = false;
            std::atomic<bool> done{false};
            std::thread t([&] {
                try {
                    TBFClientPaths paths(&api);
                    TBFObjectPushClient client(paths);
                    client.BluetoothTransport().SetAddress("(00:1A:2B:3C:4D:5E)");
                    client.BluetoothTransport().SetPort(9);
                    client.Open();
                    opened = true;
                    client.Close();
                } catch (const std::exception&) {
                }
                done = true;
            });
            PumpUntil([&] { return done.load(); }, 90000);
            t.join();
            return opened;
        };
        EXPECT_FALSE(open()); // the user cancels the passkey
        EXPECT_EQ(links.askedChannel, -1);
        EXPECT_FALSE(bluetoothd.DevicePaired("hci0", kPhone));
        port.pins.push_back("271828");
        EXPECT_TRUE(open());
        EXPECT_EQ(links.askedChannel, 9);
        EXPECT_TRUE(bluetoothd.DevicePaired("hci0", kPhone));
        EXPECT_EQ(bluetoothd.PinAnswers(),
                  (std::vector<std::string>{"00:1A:2B:3C:4D:5E RequestPasskey 271828"}));
        auth.Close();
    }
    use(nullptr, nullptr, nullptr);
    ::dlclose(ws2);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
