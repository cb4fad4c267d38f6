/*
 * Tests the phone lock. PhoneKey builds a lock key from a device row's two-line caption, and
 * CheckSend decides in order whether a send may go ahead and to which address. TogglePhoneLock
 * flips the lock in Settings and updates the lock checkbox and label through the port. Since the
 * key ends in the bracketed address, a stored lock whose key ends in a valid address overrides the
 * row selected in the list.
 */
#include "app/phone_lock.h"
#include "support/recording_port.h"

#include <gtest/gtest.h>

using namespace tumoli::app;
using tumoli::test::RecordingPort;

namespace {

const std::string kCaption = "Nokia 6300\r\n(00:1A:2B:3C:4D:5E)";
const std::string kOther = "Demo\r\n(11:22:33:44:55:66)";

TEST(PhoneLock, KeyIsTheAddressWithTextBeforeFourBlanks) {
    // The key is the bracketed second line, preceded by whatever comes before four blanks on the
    // first line, if there are any. IsAddressText needs six two-digit hex groups joined by colons
    // inside both brackets, in either letter case.
    EXPECT_EQ(PhoneKey(kCaption), "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(PhoneKey("Phone    x\r\n(00:1A:2B:3C:4D:5E)"), "Phone(00:1A:2B:3C:4D:5E)");
    EXPECT_TRUE(IsAddressText("(00:1a:2B:3C:4D:5E)"));
    EXPECT_FALSE(IsAddressText("(00:1A:2B:3C:4D:5E"));
    EXPECT_FALSE(IsAddressText("(00-1A:2B:3C:4D:5E)"));
    EXPECT_FALSE(IsAddressText("(0G:1A:2B:3C:4D:5E)"));
}

TEST(PhoneLock, SendChecksInOrderAndLockBeatsSelection) {
    Settings s;
    struct Case {
        bool sendable;
        int page;
        bool radio;
        bool locked;
        std::string lockKey;
        const std::string* selected;
        std::string refusal;
        bool quiet;
        std::string target;
    } const cases[] = {
        {false, 1, false, false, "", nullptr, kTextNoSendableFile, false, ""},
        {true, 1, false, false, "", nullptr, "", true, ""},
        {true, 0, false, false, "", &kOther, kTextNoRadio, false, ""},
        {true, 0, true, false, "", nullptr, kTextChoosePhone, false, ""},
        {true, 0, true, false, "", &kOther, "", false, "(11:22:33:44:55:66)"},
        {true, 0, true, true, "(00:1A:2B:3C:4D:5E)", &kOther, "", false, "(00:1A:2B:3C:4D:5E)"},
        {true, 0, true, true, "Phone(00:1A:2B:3C:4D:5E)", nullptr, "", false,
         "(00:1A:2B:3C:4D:5E)"},
        // A stored key that ends in no address is no lock.
        {true, 0, true, true, "garbage", &kOther, "", false, "(11:22:33:44:55:66)"},
        {true, 0, true, true, "garbage", nullptr, kTextChoosePhone, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockKey + " " + std::to_string(c.page));
        s.Devlock = c.locked;
        s.DevlockAddress = c.lockKey;
        const auto r = CheckSend(c.sendable, c.page, c.radio, s, c.selected);
        EXPECT_EQ(r.Refusal, c.refusal);
        EXPECT_EQ(r.Quiet, c.quiet);
        EXPECT_EQ(r.Target, c.target);
    }
}

TEST(PhoneLock, ToggleLocksTheSelectedRowAndUnlocksAgain) {
    Settings s;
    RecordingPort port;
    // Locking stores the row's key and shows its address in the label. Unlocking clears the key
    // and hides the label, and both refresh the device view first. With no row selected and the
    // lock already off, only the checkbox is reset.
    TogglePhoneLock(s, &kCaption, port);
    EXPECT_TRUE(s.Devlock);
    EXPECT_EQ(s.DevlockAddress, "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(port.Calls(),
              (std::vector<std::string>{
                  "RefreshDevView", "SetCaption(cb_lockDev,解锁手机)", "SetChecked(cb_lockDev,1)",
                  "SetCaption(lb_lockDev,(00:1A:2B:3C:4D:5E))", "SetVisible(lb_lockDev,1)"}));
    RecordingPort again;
    TogglePhoneLock(s, &kCaption, again);
    EXPECT_FALSE(s.Devlock);
    EXPECT_EQ(s.DevlockAddress, "");
    EXPECT_EQ(again.Calls(),
              (std::vector<std::string>{"RefreshDevView", "SetCaption(cb_lockDev,锁定手机)",
                                        "SetChecked(cb_lockDev,0)", "SetVisible(lb_lockDev,0)"}));
    RecordingPort none;
    TogglePhoneLock(s, nullptr, none);
    EXPECT_FALSE(s.Devlock);
    EXPECT_EQ(none.Calls(), (std::vector<std::string>{"SetChecked(cb_lockDev,0)"}));
}

} // namespace
