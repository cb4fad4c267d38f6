// The settings of each transport: their defaults, the rules that tie one
// setting to another, and what they refuse.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/transfer/link/client_transports.h"

#include <gtest/gtest.h>

using namespace tumoli::bluetooth;

namespace {

struct Owner : TransportOwner {
    bool connected = false;
    void CheckNotConnected() const override {
        if (connected) throw BFError("Client already connected.");
    }
};

} // namespace

// Port 0 and 30 are taken, 31 throws and leaves 30 in place; a fixed port also fixes the resolved
// channel (0 gives 0), while kAnyPort leaves it at kNoChannel until a lookup fills it.
TEST(ClientTransports, BluetoothPortSecurityAndService) {
    Owner owner;
    TBFBluetoothClientTransport t(owner);
    EXPECT_EQ(t.Address(), "(00:00:00:00:00:00)");
    EXPECT_EQ(t.Port(), kAnyPort);
    EXPECT_EQ(t.Service(), "Unknown");

    t.SetPort(0);
    EXPECT_EQ(t.Port(), 0u);
    EXPECT_EQ(t.ResolvedChannel(), 0u);
    t.SetPort(30);
    EXPECT_THROW(t.SetPort(31), BFError);
    EXPECT_EQ(t.Port(), 30u);
    t.SetPort(kAnyPort);
    EXPECT_EQ(t.ResolvedChannel(), kNoChannel);

    // The two flags move together: switching encryption on brings authentication on, and switching
    // authentication off takes encryption off.
    t.SetEncryption(true);
    EXPECT_TRUE(t.Authentication());
    t.SetAuthentication(false);
    EXPECT_FALSE(t.Encryption());

    t.SetServiceUUID(UUIDFromShort(kObexObjectPushUuid16));
    EXPECT_EQ(t.Service(), "OBEX Object Push");
    // A new address clears a channel resolved for the old one back to kNoChannel. An address
    // without its parentheses is refused, but an empty one resets to all zeros.
    t.SetResolvedChannel(9);
    t.SetAddress("(00:1a:2b:3c:4d:5e)");
    EXPECT_EQ(t.ResolvedChannel(), kNoChannel);
    EXPECT_THROW(t.SetAddress("00:1A:2B:3C:4D:5E"), BFError);
    t.SetAddress("");
    EXPECT_EQ(t.Address(), "(00:00:00:00:00:00)");

    // While connected, a setter raises the owner's error only when the value would change.
    owner.connected = true;
    try {
        t.SetPort(3);
        FAIL();
    } catch (const BFError& e) {
        EXPECT_STREQ(e.what(), "Client already connected.");
    }
    t.SetPort(kAnyPort); // no change, no question
}

// The init command is trimmed and upper-cased. A command the transport knows picks its model and
// any other resets the model to dmUnknown; a model sets its own command, and dmUnknown empties it.
TEST(ClientTransports, ComPortModelAndInitCommandFollowEachOther) {
    Owner owner;
    TBFCOMPortClientTransport t(owner);
    EXPECT_EQ(t.BaudRate(), br115200);
    EXPECT_EQ(t.Port(), 1);
    EXPECT_EQ(t.Model(), dmUnknown);

    t.SetInitCommand(" at+cprot=0 ");
    EXPECT_EQ(t.InitCommand(), "AT+CPROT=0");
    EXPECT_EQ(t.Model(), dmSonyEricsson);
    t.SetInitCommand("AT+FOO");
    EXPECT_EQ(t.Model(), dmUnknown);
    t.SetModel(dmSiemens);
    EXPECT_EQ(t.InitCommand(), "AT^SQWE=3");
    t.SetModel(dmMotorolaC650);
    EXPECT_EQ(t.InitCommand(), "AT+MODE=22");
    t.SetModel(dmUnknown);
    EXPECT_EQ(t.InitCommand(), "");
    EXPECT_EQ(BaudRateBits(br256000), 256000u);
    EXPECT_EQ(BaudRateBits(br110), 110u);
}

// Four hex pairs in parentheses, in any letter case. Each bad form here (missing paren, non-hex
// digit, five parts, wrong separator) raises the same error, and an empty text resets to zeros.
TEST(ClientTransports, IrDAAddressForm) {
    Owner owner;
    TBFIrDAClientTransport t(owner);
    EXPECT_EQ(t.Address(), "(00:00:00:00)");
    t.SetAddress("(12:ab:CD:ef)");
    for (const char* bad : {"(12:AB:CD:EF", "(12:AB:CD:EG)", "12:AB:CD:EF:0", "(12-AB:CD:EF)"}) {
        try {
            t.SetAddress(bad);
            ADD_FAILURE() << bad;
        } catch (const BFError& e) {
            EXPECT_STREQ(e.what(), "Invalid IrDA address format.") << bad;
        }
    }
    t.SetAddress("");
    EXPECT_EQ(t.Address(), "(00:00:00:00)");
}
