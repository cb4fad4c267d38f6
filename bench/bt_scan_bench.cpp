// A scan of a world of 200 phones with their service records, through each
// emulated stack: a fresh inquiry and a service search per device, with the
// world's radio times set to 0 so that only our layer (and the emulated
// stack under it) is measured.
//
// Peer, measured in the same run through the same stack: one inquiry of a
// radio that takes 1.28 s (the inquiry unit of the Bluetooth standard; a
// full inquiry is 8 of them), with the devices' names and no service
// search. The ratio says what share of that single radio inquiry the whole
// 200-device scan with services costs in the layer.
//
//   bt_scan_bench STACK_FOLDER [DEVICES]

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/stack_set.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tumoli::bluetooth;

namespace {

constexpr int kPeerInquiryMs = 1280;

std::string World(const char* stack, int devices, int inquiryMs) {
    std::string w =
        "[world]\ninquiry_ms = " + std::to_string(inquiryMs) + "\nsdp_ms = 0\n\n[radio]\nstack = ";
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
    std::printf("%-11s %8s %9s %10s %10s %14s\n", "stack", "devices", "services", "scan ms",
                "ms/device", "peer inquiry ms");
    for (const char* stack : {"bluesoleil", "widcomm", "toshiba", "microsoft"}) {
        // Returns the milliseconds a fresh scan took, and what it found.
        const auto scan = [&](int inquiryMs, bool withServices, size_t& found, size_t& services) {
            const std::string path = std::string(dir) + "/" + stack + ".ini";
            std::ofstream(path) << World(stack, devices, inquiryMs);
            ::setenv("KEST_BT_WORLD", path.c_str(), 1);
            DlStackProvider provider({folder});
            TBFAPI api(provider);
            api.ToshibaSdpPauseMs = 0; // the stack's settling pauses are not the layer's cost
            TBFBluetoothDiscovery discovery(api);
            const auto start = std::chrono::steady_clock::now();
            const auto list = discovery.Discover(nullptr, false, true, withServices);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            found = list ? list->size() : 0;
            services = 0;
            if (list)
                for (const auto& d : *list)
                    services += d.Services.size();
            std::remove(path.c_str());
            return ms;
        };
        size_t n = 0, services = 0, peerFound = 0, peerServices = 0;
        const double ms = scan(0, true, n, services);
        const double peerMs = scan(kPeerInquiryMs, false, peerFound, peerServices);
        const double perDevice = n ? ms / static_cast<double>(n) : 0;
        std::printf("%-11s %8zu %9zu %10.1f %10.3f %14.1f   scan/peer = %.3f\n", stack, n, services,
                    ms, perDevice, peerMs, ms / peerMs);
    }
    ::rmdir(dir);
    std::printf("(an inquiry lists at most 100 devices on BlueSoleil and 50 on WidComm: their "
                "buffers; peer = one %d ms inquiry of the same world through the same stack, "
                "without services)\n",
                kPeerInquiryMs);
    return 0;
}
