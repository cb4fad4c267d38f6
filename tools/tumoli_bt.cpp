// tumoli_bt: the Bluetooth layer from the command line, through whichever
// stack the loader finds (the folders of KEST_STACK_PATH when set, else the
// "stacks/" folder beside this tool, which holds the stack over BlueZ).
//
//   tumoli_bt scan [--stack NAME] [--cache] [--no-services]
//
// Output, one record per line, fields separated by one blank, the name last
// (it may hold blanks):
//   stacks NAME...                       detected stacks, in detection order
//   radio ADDRESS STACK class=0xCCCCCC manufacturer=N subversion=N name=TEXT
//   device ADDRESS class=0xCCCCCC paired=0|1 remembered=0|1 connected=0|1 name=TEXT
//   service ADDRESS uuid16=0xUUUU channel=N name=TEXT
// STACK is bluesoleil, widcomm, microsoft or toshiba; ADDRESS the 19-character
// text "(00:11:22:33:44:55)"; a device's services follow its device line.
// Devices come from a fresh inquiry (--cache: the devices the stack knows)
// on the first radio, or the first radio of --stack. Errors go to standard
// error as "error: TEXT" with exit status 1; a usage error exits with 2.

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/stack_set.h"
#include "platform/dynamic_library.h"
#include "program_folder.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

using namespace tumoli::bluetooth;

namespace {

const char* StackKey(TBFBluetoothAPI api) {
    switch (api) {
    case baBlueSoleil:
        return "bluesoleil";
    case baWinSock:
        return "microsoft";
    case baWidComm:
        return "widcomm";
    case baToshiba:
        return "toshiba";
    }
    return "";
}

// The emulated world's own complaint about its file, when it is loaded.
void ReportWorldError() {
    void* core = ::dlopen("libkestbtworld.so", RTLD_NOW | RTLD_NOLOAD);
    if (!core) return;
    if (auto fn = reinterpret_cast<const char* (*)()>(::dlsym(core, "KestWorldError")))
        if (const char* e = fn(); e && *e) std::fprintf(stderr, "world: %s\n", e);
    ::dlclose(core);
}

int Usage() {
    std::fprintf(stderr, "usage: tumoli_bt scan [--stack bluesoleil|widcomm|toshiba|microsoft] "
                         "[--cache] [--no-services]\n");
    return 2;
}

int Scan(const std::string& stack, bool useCache, bool withServices) {
    DlStackProvider provider(tumoli::platform::StackSearchPath(tumoli::tools::ProgramFolder()));
    TBFAPI api(provider);
    ReportWorldError();
    std::string names;
    for (TBFBluetoothAPI a : {baBlueSoleil, baWidComm, baToshiba, baWinSock})
        if (api.BluetoothAPIs().Contains(a)) names += std::string(" ") + StackKey(a);
    std::printf("stacks%s\n", names.c_str());

    TBFBluetoothDiscovery discovery(api);
    const TBFBluetoothRadios radios = discovery.EnumRadios();
    const TBFBluetoothRadio* chosen = nullptr;
    for (const auto& r : radios) {
        std::printf("radio %s %s class=0x%06X manufacturer=%u subversion=%u name=%s\n",
                    r.Address.c_str(), StackKey(r.API), r.ClassOfDevice, r.Manufacturer,
                    r.Subversion, r.Name.c_str());
        if (!chosen && (stack.empty() || stack == StackKey(r.API))) chosen = &r;
    }
    if (!chosen) throw BFError("Radio module required");
    const auto devices = discovery.Discover(chosen, useCache, true, withServices);
    if (!devices) return 0;
    for (const auto& d : *devices) {
        std::printf("device %s class=0x%06X paired=%d remembered=%d connected=%d name=%s\n",
                    d.Address.c_str(), d.ClassOfDevice, d.Paired, d.Remembered, d.Connected,
                    d.DisplayName().c_str());
        for (const auto& s : d.Services)
            std::printf("service %s uuid16=0x%04X channel=%u name=%s\n", d.Address.c_str(),
                        s.UUID16, s.Channel, s.Name.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "scan") != 0) return Usage();
    std::string stack;
    bool useCache = false, withServices = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stack" && i + 1 < argc)
            stack = argv[++i];
        else if (arg == "--cache")
            useCache = true;
        else if (arg == "--no-services")
            withServices = false;
        else
            return Usage();
    }
    try {
        return Scan(stack, useCache, withServices);
    } catch (const BFError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
