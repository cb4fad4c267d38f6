// The program's connect paths over stacks the test plays: which stack a
// link goes through for the radio it is given, and what is read from the
// blocks a stack fills.

#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/transfer/obex/object_push_client.h"
#include "fake_stacks.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace tumoli::bluetooth;
using namespace tumoli::test;

namespace {

std::string OpenError(TBFAPI& api, const TBFBluetoothRadio* radio) {
    TBFClientPaths paths(&api);
    TBFObjectPushClient client(paths);
    client.BluetoothTransport().SetAddress("(00:1A:2B:3C:4D:5E)");
    client.BluetoothTransport().SetRadio(radio);
    try {
        client.Open();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// Only the Microsoft stack is loaded. A radio of a stack that is not loaded
// (the blank radio a send had before any scan, which names BlueSoleil) is
// no radio; nor is a stack that lists none.
TEST(ClientPaths, ARadioWhoseStackIsNotLoadedIsNoRadio) {
    FakeProvider p;
    FakeMs* ms = nullptr;
    p.ms = Hand(ms, p.log);
    p.winsock = [&] { return std::make_unique<FakeWinsock>(p.log); };
    TBFAPI api(p);
    ASSERT_EQ(api.BluetoothAPIs(), TBFBluetoothAPIs{baWinSock});
    ms->radios = 0; // the radio is gone since the stacks were loaded

    const TBFBluetoothRadio blank;
    ASSERT_EQ(blank.API, baBlueSoleil);
    EXPECT_EQ(OpenError(api, &blank), "Radio module required");
    EXPECT_EQ(OpenError(api, nullptr), "Radio module required");
}

// The Toshiba stack's list of its COM ports states a count but not the
// size of its block: the block the program made (33 bytes) holds only the
// name that fits in it, whatever the count says; a block the stack made in
// its place holds the entries it counted.
TEST(ClientPaths, TheToshibaPortListIsReadOnlyWithinItsBlock) {
    namespace ts = babi::toshiba;
    const auto putName = [](uint8_t* block, size_t entry, const char* name) {
        std::memcpy(block + sizeof(ts::ComListHeader) + entry * sizeof(ts::ComEntry), name,
                    std::strlen(name));
    };
    struct Case {
        const char* what;
        bool replaced;
        const char* firstTried;
    };
    const Case cases[] = {
        {"the program's block, counting more than fits", false, "COM3"},
        {"a block of the stack's own", true, "COM4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProvider p;
        FakeToshiba* toshiba = nullptr;
        p.toshiba = Hand(toshiba, p.log);
        TBFAPI api(p);
        ASSERT_TRUE(api.BluetoothAPIs().Contains(baToshiba));
        // Past the program's 33 bytes lies what another block left there.
        toshiba->arena.assign(4096, 0);
        toshiba->commList = [&](uint8_t*& block, int32_t& status) {
            if (c.replaced) block = static_cast<uint8_t*>(std::calloc(1, 12 + 2 * 29));
            const ts::ComListHeader header{2, sizeof(ts::ComEntry), 0};
            std::memcpy(block, &header, sizeof header);
            putName(block, 0, "COM2");
            if (c.replaced) putName(block, 1, "COM3");
            status = 0;
            return true;
        };
        putName(toshiba->arena.data(), 1, "COM3");
        p.log.Clear();
        EXPECT_NE(OpenError(api, nullptr), "(no error)");
        const auto lines = p.log.Lines();
        const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("BtCreateCOMM(", 0) == 0;
        });
        ASSERT_NE(first, lines.end());
        EXPECT_EQ(*first, std::string("BtCreateCOMM(") + c.firstTried + ")");
    }
}

// A stack that reports its port list done but hands back no block at all:
// nothing is read from it, and the link is refused with the list call's own
// failure before any port is made.
TEST(ClientPaths, AToshibaPortListWithoutABlockIsRefused) {
    FakeProvider p;
    FakeToshiba* toshiba = nullptr;
    p.toshiba = Hand(toshiba, p.log);
    TBFAPI api(p);
    ASSERT_TRUE(api.BluetoothAPIs().Contains(baToshiba));
    toshiba->commList = [](uint8_t*& block, int32_t& status) {
        std::free(block); // the stack let the program's block go
        block = nullptr;
        status = 0;
        return true;
    };
    p.log.Clear();
    EXPECT_EQ(OpenError(api, nullptr), "TOSHIBA ERROR: -1021\r\nBtGetCOMMInfoList() failure");
    for (const auto& line : p.log.Lines())
        EXPECT_NE(line.rfind("BtCreateCOMM(", 0), 0u) << line;
}
