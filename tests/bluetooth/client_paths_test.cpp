// The program's connect paths over stacks the test plays: which stack a
// link goes through for the radio it is given, and what is read from the
// blocks a stack fills.

#include "bluetooth/transfer/client_paths.h"
#include "bluetooth/transfer/object_push_client.h"
#include "fake_stacks.h"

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
