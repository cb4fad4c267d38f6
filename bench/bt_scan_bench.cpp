// A scan of a world of 200 phones with their service records, through each
// emulated stack: a fresh inquiry and a service search per device. Prints
// the time the layer (with the emulated stack under it) spends per device,
// beside the per-device share of the 10.24 s inquiry a real radio makes,
// which the world sets to 0 here so that only our cost is measured.
//
//   bt_scan_bench STACK_FOLDER [DEVICES]

#include "bluetooth/stack/bf_api.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tumoli::bluetooth;

namespace {

constexpr double kRealInquiryMs = 10240;

std::string World(const char* stack, int devices) {
    std::string w = "[world]\ninquiry_ms = 0\nsdp_ms = 0\n\n[radio]\nstack = ";
    w += stack;
    w += "\naddress = (00:11:22:33:44:55)\nname = 基准电脑\nclass = 0x1C010C\n";
    char buf[512];
    for (int i = 0; i < devices; ++i) {
        std::snprintf(buf, sizeof buf,
                      "\n[device]\naddress = (00:1A:2B:%02X:%02X:%02X)\nname = 测试手机 %d\n"
                      "class = 0x5A0204\nremembered = yes\n"
                      "service = 0x1105 9 OBEX Object Push\n"
                      "service = 0x1106 10 OBEX File Transfer\n"
                      "service = 0x1101 1 Serial Port\n",
                      (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF, i);
        w += buf;
    }
    return w;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bt_scan_bench STACK_FOLDER [DEVICES]\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const int devices = argc > 2 ? std::atoi(argv[2]) : 200;
    char dir[] = "/tmp/bt_scan_bench.XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    std::printf("%-11s %8s %9s %12s %14s\n", "stack", "devices", "services", "ms/device",
                "inquiry share");
    for (const char* stack : {"bluesoleil", "widcomm", "toshiba", "microsoft"}) {
        const std::string path = std::string(dir) + "/" + stack + ".ini";
        std::ofstream(path) << World(stack, devices);
        ::setenv("KEST_BT_WORLD", path.c_str(), 1);
        DlStackProvider provider({folder});
        TBFAPI api(provider);
        api.ToshibaSdpPauseMs = 0; // the stack's settling pauses are not the layer's cost
        TBFBluetoothDiscovery discovery(api);
        const auto start = std::chrono::steady_clock::now();
        const auto found = discovery.Discover(nullptr, false, true, true);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        size_t n = found ? found->size() : 0, services = 0;
        if (found)
            for (const auto& d : *found)
                services += d.Services.size();
        const double perDevice = n ? ms / static_cast<double>(n) : 0;
        // The share of a real inquiry's time that each device stands for.
        const double share = kRealInquiryMs / static_cast<double>(devices);
        std::printf("%-11s %8zu %9zu %12.3f %13.4f%%\n", stack, n, services, perDevice,
                    100.0 * perDevice / share);
        std::remove(path.c_str());
    }
    ::rmdir(dir);
    std::printf("(an inquiry lists at most 100 devices on BlueSoleil and 50 on WidComm: their "
                "buffers; share = ms/device "
                "against %.0f ms / %d devices)\n",
                kRealInquiryMs, devices);
    return 0;
}
