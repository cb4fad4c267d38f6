// BlueZ's objects as the Microsoft stack's radios and devices: which
// adapters are radios, which name a device shows, when it is remembered,
// and which property changes mean it answered an inquiry.

#include "bluetooth/bluez/bluez_objects.h"
#include "bluetooth/bluez/ms_records.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using namespace tumoli::bluez;

namespace {

// Base properties for a device on the given adapter: its address, the owning adapter's path and a
// class of 0x5A020C, with no Name, Alias, Paired or RSSI. Tests add or overwrite keys on the
// returned map.
Properties Device(const std::string& address, const std::string& adapter) {
    return {{"Address", address}, {"Adapter", adapter}, {"Class", int64_t{0x5A020C}}};
}

} // namespace

// Parsing ignores hex case and accepts the text with or without brackets, while printing always
// gives upper case, bracketed when asked. The numeric value puts the first octet highest, so
// 00:1A:2B:3C:4D:5E is 0x001A2B3C4D5E, and the conversion runs back the same way.
TEST(BluezObjects, AddressForms) {
    const auto a = ParseAddressText("00:1a:2B:3C:4D:5E");
    ASSERT_TRUE(a);
    EXPECT_EQ(AddressText(*a), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(AddressText(*a, true), "(00:1A:2B:3C:4D:5E)");
    EXPECT_EQ(AddressValue(*a), 0x001A2B3C4D5Eull);
    EXPECT_EQ(AddressFromValue(0x001A2B3C4D5Eull), *a);
    EXPECT_EQ(ParseAddressText("(00:1A:2B:3C:4D:5E)"), a);
    EXPECT_EQ(AddressOfDevicePath("/org/bluez/hci0/dev_00_1A_2B_3C_4D_5E"), a);
    // Each rejected form breaks one rule: empty, five octets, dashes instead of colons, a non-hex
    // digit, an unclosed bracket, a trailing colon.
    for (const char* bad : {"", "00:1A:2B:3C:4D", "00-1A-2B-3C-4D-5E", "00:1A:2B:3C:4D:5G",
                            "(00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E:"})
        EXPECT_FALSE(ParseAddressText(bad)) << bad;
    // A device path needs a dev_ element after the adapter, with underscores rather than colons
    // between octets.
    EXPECT_FALSE(AddressOfDevicePath("/org/bluez/hci0"));
    EXPECT_FALSE(AddressOfDevicePath("/org/bluez/hci0/dev_00:1A:2B:3C:4D:5E"));
}

// The objects come in as hci1, hci0, hci2, hci3 and a non-adapter at /org/bluez. Only hci0 and
// hci1 are both powered and addressed, and they come back sorted by path, not in input order.
TEST(BluezObjects, PoweredAdaptersAreTheRadiosInPathOrder) {
    const std::vector<ManagedObject> objects = {
        {"/org/bluez/hci1",
         {{kAdapterInterface,
           {{"Address", std::string("00:11:22:33:44:56")},
            {"Alias", std::string("书房")},
            {"Name", std::string("host")},
            {"Class", int64_t{0x1C010C}},
            {"Powered", true}}}}},
        {"/org/bluez/hci0",
         {{kAdapterInterface,
           {{"Address", std::string("00:11:22:33:44:55")},
            {"Name", std::string("host")},
            {"Powered", true}}}}},
        {"/org/bluez/hci2",
         {{kAdapterInterface,
           {{"Address", std::string("00:11:22:33:44:57")}, {"Powered", false}}}}},
        {"/org/bluez/hci3", {{kAdapterInterface, {{"Powered", true}}}}}, // no address: not one
        {"/org/bluez", {{"org.bluez.AgentManager1", {}}}},
    };
    const auto radios = InventoryFromObjects(objects).Radios();
    ASSERT_EQ(radios.size(), 2u);
    // hci0 has no Alias, so its Name serves.
    EXPECT_EQ(radios[0].Path, "/org/bluez/hci0");
    EXPECT_EQ(radios[0].Name, "host");
    EXPECT_EQ(radios[1].Name, "书房"); // the alias, the name others see
    // The adapter's Class is carried over unchanged.
    EXPECT_EQ(radios[1].ClassOfDevice, 0x1C010Cu);
}

// The shown name is the Alias, except when the Alias is only the address written with dashes, in
// either case, which shows as empty. Remembered follows Paired or Trusted, either one alone being
// enough.
TEST(BluezObjects, DeviceNameRememberedAndClass) {
    struct Case {
        const char* name;
        Properties extra;
        std::string shown;
        bool remembered;
    };
    const Case cases[] = {
        {"alias set by the user",
         {{"Name", std::string("N73")}, {"Alias", std::string("老王")}},
         "老王",
         false},
        {"alias is the name",
         {{"Name", std::string("N73")}, {"Alias", std::string("N73")}},
         "N73",
         false},
        {"alias made of the address", {{"Alias", std::string("00-1A-2B-3C-4D-5E")}}, "", false},
        {"alias made of the address, lower case",
         {{"Alias", std::string("00-1a-2b-3c-4d-5e")}},
         "",
         false},
        {"paired", {{"Paired", true}}, "", true},
        {"trusted only", {{"Trusted", true}}, "", true},
    };
    for (const auto& c : cases) {
        Properties p = Device("00:1A:2B:3C:4D:5E", "/org/bluez/hci0");
        // The case's keys are laid over the base properties, so a case can add or replace keys but
        // never remove Address, Adapter or Class.
        for (const auto& [k, v] : c.extra)
            p[k] = v;
        const auto d = DeviceFromProperties("/org/bluez/hci0/dev_00_1A_2B_3C_4D_5E", p);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->Name, c.shown) << c.name;
        EXPECT_EQ(d->Remembered(), c.remembered) << c.name;
        EXPECT_EQ(d->ClassOfDevice, 0x5A020Cu) << c.name;
    }
    // A class with service bits above 24 bits keeps its 24 bits.
    Properties wide = Device("00:1A:2B:3C:4D:5E", "/org/bluez/hci0");
    // 0x7F5A020C has bits above the lowest 24, and keeping only 24 bits leaves 0x5A020C, the base
    // class. The path here need not be a device path for a device to be made.
    wide["Class"] = int64_t{0x7F5A020C};
    EXPECT_EQ(DeviceFromProperties("/x", wide)->ClassOfDevice, 0x5A020Cu);
}

// Only devices under a powered adapter count as known, and FindDevice sees the same set: the
// device on the unpowered hci1 is neither listed nor found.
TEST(BluezObjects, KnownDevicesAreThoseOfPoweredAdaptersOncePerAddress) {
    const auto adapter = [](const char* path, const char* address, bool powered) {
        return ManagedObject{
            path, {{kAdapterInterface, {{"Address", std::string(address)}, {"Powered", powered}}}}};
    };
    const auto device = [](const char* path, const char* address, const char* owner) {
        return ManagedObject{path, {{kDeviceInterface, Device(address, owner)}}};
    };
    const BluezInventory inv = InventoryFromObjects({
        adapter("/org/bluez/hci0", "00:11:22:33:44:55", true),
        adapter("/org/bluez/hci1", "00:11:22:33:44:56", false),
        device("/org/bluez/hci0/dev_00_1A_2B_3C_4D_5E", "00:1A:2B:3C:4D:5E", "/org/bluez/hci0"),
        device("/org/bluez/hci1/dev_00_23_45_67_89_AB", "00:23:45:67:89:AB", "/org/bluez/hci1"),
    });
    const auto known = inv.KnownDevices();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(AddressText(known[0].Address), "00:1A:2B:3C:4D:5E");
    EXPECT_TRUE(inv.FindDevice(known[0].Address));
    EXPECT_FALSE(inv.FindDevice(*ParseAddressText("00:23:45:67:89:AB")));
}

// An inquiry's answers: each device at an answering path of a powered
// adapter, once per address, whichever adapter heard it.
TEST(BluezObjects, AnsweredDevicesOncePerAddressOnAnyPoweredAdapter) {
    // The adapter's address ends in its name's digit: name[3] of "hci1" is '1', giving
    // 00:11:22:33:44:51.
    const auto adapter = [](const char* name, bool powered) {
        return ManagedObject{
            std::string("/org/bluez/") + name,
            {{kAdapterInterface,
              {{"Address", std::string("00:11:22:33:44:5") + name[3]}, {"Powered", powered}}}}};
    };
    // Builds the BlueZ path for a device under an adapter, turning colons into underscores. For
    // example, hci0 and 00:1A:2B:3C:4D:5E give /org/bluez/hci0/dev_00_1A_2B_3C_4D_5E.
    const auto device = [](const char* name, const char* address) {
        std::string path = std::string("/org/bluez/") + name + "/dev_" + address;
        std::replace(path.begin(), path.end(), ':', '_');
        return ManagedObject{
            path, {{kDeviceInterface, Device(address, std::string("/org/bluez/") + name)}}};
    };
    const BluezInventory inv = InventoryFromObjects({
        adapter("hci0", true),
        adapter("hci1", true),
        adapter("hci2", false),
        device("hci0", "00:1A:2B:3C:4D:5E"),
        device("hci1", "00:1A:2B:3C:4D:5E"),
        device("hci2", "00:23:45:67:89:AB"),
        device("hci1", "00:0E:07:11:22:33"),
    });
    const std::string phone = "/org/bluez/hci0/dev_00_1A_2B_3C_4D_5E",
                      phoneOnHci1 = "/org/bluez/hci1/dev_00_1A_2B_3C_4D_5E",
                      offAdapter = "/org/bluez/hci2/dev_00_23_45_67_89_AB",
                      other = "/org/bluez/hci1/dev_00_0E_07_11_22_33";
    // Answered lists the paths heard, in order, and Listed the paths expected back. The result
    // keeps the answers' order and only the first path per address. In the second case `phone` is
    // dropped because phoneOnHci1 already gave that address, and in the third the reverse. The
    // last case gives nothing: a device on the unpowered hci2, an adapter's own path, and a path
    // of no known device.
    const struct {
        std::vector<std::string> Answered, Listed;
    } cases[] = {
        {{phoneOnHci1}, {phoneOnHci1}},
        {{phoneOnHci1, other, phone}, {phoneOnHci1, other}},
        {{other, phone, phoneOnHci1}, {other, phone}},
        {{offAdapter, "/org/bluez/hci0", "/org/bluez/hci0/dev_00_99_99_99_99_99"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> listed;
        for (const auto& d : inv.AnsweredDevices(c.Answered))
            listed.push_back(d.Path);
        // The first answered path labels a failing case.
        EXPECT_EQ(listed, c.Listed) << c.Answered.front();
    }
}

// A computer with two adapters: each hears the other in an inquiry, and
// BlueZ keeps each as a device of the other. The computer's own adapters
// (powered or not) are never phones, neither known nor answering; the
// phone is listed.
TEST(BluezObjects, TheComputersOwnAdaptersAreNeverDevices) {
    const auto adapter = [](const char* name, const char* address, bool powered) {
        return ManagedObject{
            std::string("/org/bluez/") + name,
            {{kAdapterInterface, {{"Address", std::string(address)}, {"Powered", powered}}}}};
    };
    const auto device = [](const char* name, const char* address) {
        std::string path = std::string("/org/bluez/") + name + "/dev_" + address;
        std::replace(path.begin(), path.end(), ':', '_');
        return ManagedObject{
            path, {{kDeviceInterface, Device(address, std::string("/org/bluez/") + name)}}};
    };
    // hci0 holds hci1 and hci2 as devices, and hci1 holds hci0. All three addresses are this
    // computer's adapters, even the unpowered hci2, so only 00:1A:2B:3C:4D:5E remains.
    const BluezInventory inv = InventoryFromObjects({
        adapter("hci0", "00:AA:01:00:00:00", true),
        adapter("hci1", "00:AA:01:01:00:01", true),
        adapter("hci2", "00:AA:01:02:00:02", false),
        device("hci0", "00:AA:01:01:00:01"),
        device("hci0", "00:AA:01:02:00:02"),
        device("hci1", "00:AA:01:00:00:00"),
        device("hci1", "00:1A:2B:3C:4D:5E"),
    });
    const auto addresses = [](const std::vector<BluezDevice>& devices) {
        std::vector<std::string> out;
        for (const auto& d : devices)
            out.push_back(AddressText(d.Address));
        return out;
    };
    const std::vector<std::string> phoneOnly{"00:1A:2B:3C:4D:5E"};
    EXPECT_EQ(addresses(inv.KnownDevices()), phoneOnly);
    EXPECT_EQ(
        addresses(inv.AnsweredDevices(
            {"/org/bluez/hci0/dev_00_AA_01_01_00_01", "/org/bluez/hci1/dev_00_AA_01_00_00_00",
             "/org/bluez/hci0/dev_00_AA_01_02_00_02", "/org/bluez/hci1/dev_00_1A_2B_3C_4D_5E"})),
        phoneOnly);
    // Lookup by address refuses an own adapter's address too, although hci1 holds it as a device.
    EXPECT_FALSE(inv.FindDevice(*ParseAddressText("00:AA:01:00:00:00")));
}

// A link goes out from the adapter whose key for the device BlueZ keeps:
// where the device is paired, else the first powered adapter that knows
// it. (The kernel, left to choose, takes the adapter registered last.)
TEST(BluezObjects, ALinkGoesThroughTheAdapterHoldingTheKey) {
    const auto adapter = [](const char* name, const char* address, bool powered) {
        return ManagedObject{
            std::string("/org/bluez/") + name,
            {{kAdapterInterface, {{"Address", std::string(address)}, {"Powered", powered}}}}};
    };
    // Every device gets Paired set explicitly, so the adapter chosen turns on that flag and the
    // adapters' order alone.
    const auto device = [](const char* name, const char* address, bool paired) {
        std::string path = std::string("/org/bluez/") + name + "/dev_" + address;
        std::replace(path.begin(), path.end(), ':', '_');
        Properties p = Device(address, std::string("/org/bluez/") + name);
        p["Paired"] = paired;
        return ManagedObject{path, {{kDeviceInterface, p}}};
    };
    const BluezInventory inv = InventoryFromObjects({
        adapter("hci0", "00:11:22:33:44:50", true),
        adapter("hci1", "00:11:22:33:44:51", true),
        adapter("hci2", "00:11:22:33:44:52", false),
        device("hci0", "00:1A:2B:3C:4D:5E", false),
        device("hci1", "00:1A:2B:3C:4D:5E", true),
        device("hci0", "00:23:45:67:89:AB", false),
        device("hci1", "00:23:45:67:89:AB", false),
        device("hci2", "00:0E:07:11:22:33", true),
    });
    // Adapter is the address expected for the link. 00:1A:2B:3C:4D:5E is paired only under hci1,
    // which therefore wins over the first adapter. A device known only under the unpowered hci2,
    // or unknown, gives no link device.
    const struct {
        const char* Device;
        const char* Adapter; // "" none
    } cases[] = {
        {"00:1A:2B:3C:4D:5E", "00:11:22:33:44:51"}, // paired on the second
        {"00:23:45:67:89:AB", "00:11:22:33:44:50"}, // paired nowhere: the first
        {"00:0E:07:11:22:33", ""},                  // only on an adapter that is off
        {"00:99:99:99:99:99", ""},
    };
    for (const auto& c : cases) {
        const BluezDevice* d = inv.LinkDevice(*ParseAddressText(c.Device));
        // The adapter's address is looked up only when a link device was found. A path with no
        // adapter object, like hci9 below, gives none.
        const auto adapterAddress = d ? inv.AdapterAddress(d->AdapterPath) : std::nullopt;
        EXPECT_EQ(adapterAddress ? AddressText(*adapterAddress) : "", c.Adapter) << c.Device;
    }
    EXPECT_FALSE(inv.AdapterAddress("/org/bluez/hci9"));
}

// What the discovery under way has heard: a Classic device with an RSSI,
// not one without (known, not heard) nor a Low Energy one (no class).
TEST(BluezObjects, HeardDevicesAreClassicOnesWithAnRssi) {
    // An empty `rssi` leaves the RSSI key out entirely, and a class of 0 is how the third device
    // shows as having no class.
    const auto device = [](const char* address, std::optional<int64_t> rssi, int64_t cls) {
        std::string path = std::string("/org/bluez/hci0/dev_") + address;
        std::replace(path.begin(), path.end(), ':', '_');
        Properties p = Device(address, "/org/bluez/hci0");
        p["Class"] = cls;
        if (rssi) p["RSSI"] = *rssi;
        return ManagedObject{path, {{kDeviceInterface, p}}};
    };
    const BluezInventory inv = InventoryFromObjects({
        device("00:1A:2B:3C:4D:5E", -60, 0x5A020C),
        device("00:23:45:67:89:AB", std::nullopt, 0x5A020C),
        device("00:0E:07:11:22:33", -70, 0),
    });
    // Of the three, only the first has both an RSSI and a nonzero class.
    EXPECT_EQ(inv.HeardPaths(),
              (std::vector<std::string>{"/org/bluez/hci0/dev_00_1A_2B_3C_4D_5E"}));
}

// A change carrying RSSI or Name counts as an answer. Paired in the second map is not the reason,
// since the last map, with Paired, Trusted and Alias, counts for nothing, as does Connected alone.
TEST(BluezObjects, OnlyAnInquiryAnswerShowsPresence) {
    EXPECT_TRUE(ShowsPresence({{"RSSI", int64_t{-60}}}));
    EXPECT_TRUE(ShowsPresence({{"Name", std::string("N73")}, {"Paired", true}}));
    EXPECT_FALSE(ShowsPresence({{"Connected", false}}));
    EXPECT_FALSE(ShowsPresence({{"Paired", true}, {"Trusted", true}, {"Alias", std::string("x")}}));
}

TEST(BluezObjects, NamesInTheStacksRecords) {
    // `field` holds 8 UTF-16 units including the final zero, so at most 7 of text. "诺基亚 N73" is 3
    // + 1 + 3 = 7 units, and the trailing 5 is dropped.
    char16_t field[8];
    PutWideText(field, 8, "诺基亚 N735");
    EXPECT_EQ(std::u16string(field), u"诺基亚 N73"); // cut to leave the zero
    PutWideText(field, 8, "a\xFF\xC3(b");
    // 0xFF and 0xC3 are each invalid UTF-8 here, 0xC3 because '(' cannot continue it. Each becomes
    // one U+FFFD, and the '(' is kept.
    EXPECT_EQ(std::u16string(field), u"a\uFFFD\uFFFD(b");
    // With 4 units, 3 remain for text. Each emoji is a surrogate pair of 2 units, so the second
    // pair, which would need units 3 and 4, is left out whole rather than split.
    PutWideText(field, 4, "😀😀");
    EXPECT_EQ(std::u16string(field), u"😀");
    EXPECT_EQ(WideToUtf8(u"诺基亚", 3), "诺基亚");
    // The literal is split so that \0 is not read together with 34 as the octal escape \034. The
    // conversion stops at the zero although the length says 6.
    EXPECT_EQ(WideToUtf8(u"12\0"
                         "34",
                         6),
              "12");
    // The code page name only when it holds the whole name.
    EXPECT_EQ(CodePageName("诺基亚"), "\xC5\xB5\xBB\xF9\xD1\xC7");
    EXPECT_EQ(CodePageName("Émile 😀"), "");
    // Plain ASCII passes through unchanged.
    EXPECT_EQ(CodePageName("N73"), "N73");
}

// A device lookup's instance name is cut as the record's name field cuts
// it, on a character boundary, before it is put in the code page.
TEST(BluezObjects, InstanceNamesAreCutToTheRecordsNameLength) {
    const auto repeat = [](const std::string& s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // The limit is 247 UTF-16 units: both 247 and 5000 copies of one character give 247. With 245
    // letters, only two of the three characters that follow fit. With 246 letters, one unit is
    // left, too few for the emoji's pair, so cutting stops there and the b after it is dropped
    // too.
    const struct {
        std::string Name, Expected;
    } cases[] = {
        {"诺基亚", "\xC5\xB5\xBB\xF9\xD1\xC7"},
        {repeat("蓝", 247), repeat("\xC0\xB6", 247)},
        {repeat("蓝", 5000), repeat("\xC0\xB6", 247)},
        {repeat("a", 245) + "蓝蓝蓝", repeat("a", 245) + "\xC0\xB6\xC0\xB6"},
        // The pair that does not fit goes whole.
        {repeat("a", 246) + "😀b", repeat("a", 246)},
        {"Émile 😀", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstanceName(c.Name), c.Expected) << c.Name.substr(0, 40);
}
