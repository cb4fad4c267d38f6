// tumoli_push: pushes files to a phone with the program's own OBEX Object
// Push client.
//
//   tumoli_push [OPTIONS] ADDRESS FILE...        a device of the Bluetooth world,
//                                                through the stack of the first radio
//                                                (--stack NAME: that stack's radio)
//   tumoli_push [OPTIONS] --com N FILE...        a phone on COM port N
//   tumoli_push [OPTIONS] --tcp HOST:PORT FILE...  an OBEX server on a TCP port
//
// Options:
//   --stack NAME       bluesoleil|widcomm|toshiba|microsoft
//   --packet-size N    largest packet this side accepts (512)
//   --model M          COM phone model: none|siemens|sonyericsson|motorola
//   --init COMMAND     COM phone's AT command instead of the model's
//   --baud N           COM bit rate (115200)
//   --timeout MS       read and write time-out (30000)
//   --quiet            no progress lines
//
// Standard output: one line per file, "sent FILE SIZE" once the phone
// confirmed the whole object, else "failed FILE: TEXT". Standard error:
// progress lines "FILE: N%" (at most one per per cent) and "error: TEXT" when
// the link cannot be opened. Exit status 0 only when every file was
// confirmed; 1 otherwise; 2 for a usage error.

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/stack_set.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/transfer/link/tcp_path.h"
#include "bluetooth/transfer/obex/object_push_client.h"
#include "platform/dynamic_library.h"
#include "platform/message_loop.h"
#include "program_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tumoli::bluetooth;

namespace {

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(
        stderr, "error: %s\nusage: tumoli_push [OPTIONS] ADDRESS|--com N|--tcp HOST:PORT FILE...\n",
        why.c_str());
    std::exit(2);
}

long Number(const std::string& text, long low, long high, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || v < low || v > high) Usage(std::string("bad ") + what);
    return v;
}

// Messages as one line: the client's texts may hold CR LF.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

TBFBaudRate RateOf(long bits) {
    for (int r = br110; r <= br256000; ++r)
        if (BaudRateBits(static_cast<TBFBaudRate>(r)) == static_cast<uint32_t>(bits))
            return static_cast<TBFBaudRate>(r);
    Usage("no such bit rate: " + std::to_string(bits));
}

TBFModel ModelOf(const std::string& text) {
    if (text == "none") return dmUnknown;
    if (text == "siemens") return dmSiemens;
    if (text == "sonyericsson") return dmSonyEricsson;
    if (text == "motorola") return dmMotorolaC650;
    Usage("unknown model " + text);
}

struct Options {
    std::string address;
    std::string stack;
    long com = -1;
    std::string tcp;
    long packetSize = 512;
    std::string model;
    std::string init;
    bool initGiven = false;
    long baud = 115200;
    long timeout = 30000;
    bool quiet = false;
    std::vector<std::string> files;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--com")
            o.com = Number(value(), 1, 255, "COM number");
        else if (a == "--stack")
            o.stack = value();
        else if (a == "--tcp")
            o.tcp = value();
        else if (a == "--packet-size")
            o.packetSize = Number(value(), 1, 65535, "packet size");
        else if (a == "--model")
            o.model = value();
        else if (a == "--init") {
            o.init = value();
            o.initGiven = true;
        } else if (a == "--baud")
            o.baud = Number(value(), 1, 4000000, "bit rate");
        else if (a == "--timeout")
            o.timeout = Number(value(), 1, 3600000, "time-out");
        else if (a == "--quiet")
            o.quiet = true;
        else if (a.rfind("--", 0) == 0)
            Usage("unknown option " + a);
        else
            o.files.push_back(a);
    }
    // Without --com or --tcp the first operand is the device's address.
    if (o.com < 0 && o.tcp.empty() && !o.files.empty()) {
        o.address = o.files.front();
        o.files.erase(o.files.begin());
    }
    if (o.files.empty()) Usage("no file to push");
    if (!o.address.empty() && !IsAddressText(o.address))
        Usage("not a Bluetooth address: " + o.address);
    return o;
}

TBFBluetoothAPI StackOf(const std::string& name) {
    if (name == "bluesoleil") return baBlueSoleil;
    if (name == "widcomm") return baWidComm;
    if (name == "toshiba") return baToshiba;
    if (name == "microsoft") return baWinSock;
    Usage("unknown stack " + name);
}

// The stacks, for a push to a device of the world.
struct Stacks {
    Stacks()
        : provider(tumoli::platform::StackSearchPath(tumoli::tools::ProgramFolder())),
          api(provider) {}
    DlStackProvider provider;
    TBFAPI api;
};

std::unique_ptr<ClientPaths> MakePaths(const Options& o, Stacks* stacks) {
    if (stacks) return std::make_unique<TBFClientPaths>(&stacks->api);
    if (!o.tcp.empty()) {
        const size_t colon = o.tcp.rfind(':');
        if (colon == std::string::npos || colon == 0) Usage("--tcp needs HOST:PORT");
        std::string host = o.tcp.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        return std::make_unique<TcpClientPaths>(
            host, static_cast<uint16_t>(Number(o.tcp.substr(colon + 1), 1, 65535, "port")));
    }
    return std::make_unique<TBFClientPaths>(nullptr);
}

void Configure(TBFObjectPushClient& client, const Options& o, Stacks* stacks) {
    if (stacks) {
        client.BluetoothTransport().SetAddress(o.address);
        if (!o.stack.empty()) {
            TBFBluetoothDiscovery discovery(stacks->api);
            const TBFBluetoothAPI api = StackOf(o.stack);
            bool found = false;
            for (const TBFBluetoothRadio& r : discovery.EnumRadios())
                if (r.API == api) {
                    client.BluetoothTransport().SetRadio(&r);
                    found = true;
                    break;
                }
            if (!found) throw BFError("Radio module required");
        }
    }
    client.SetPacketSize(static_cast<uint16_t>(o.packetSize));
    client.SetReadTimeOut(static_cast<uint32_t>(o.timeout));
    client.SetWriteTimeOut(static_cast<uint32_t>(o.timeout));
    if (o.com > 0) {
        client.SetTransport(atCOM);
        TBFCOMPortClientTransport& com = client.COMPortTransport();
        com.SetPort(static_cast<uint8_t>(o.com));
        com.SetBaudRate(RateOf(o.baud));
        if (!o.model.empty()) com.SetModel(ModelOf(o.model));
        if (o.initGiven) com.SetInitCommand(o.init);
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::unique_ptr<Stacks> stacks;
    if (!o.address.empty()) stacks = std::make_unique<Stacks>();
    std::unique_ptr<ClientPaths> paths = MakePaths(o, stacks.get());
    TBFObjectPushClient client(*paths);
    try {
        Configure(client, o, stacks.get());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", OneLine(e.what()).c_str());
        return 1;
    }

    int lastPercent = -1;
    client.OnProgress = [&](TBFOBEXClient&, const std::string& name, int, int, int64_t position,
                            int64_t size, bool&) {
        if (o.quiet || size <= 0) return;
        const int percent = static_cast<int>(position * 100 / size);
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(stderr, "%s: %d%%\n", name.c_str(), percent);
    };

    bool allSent = true;
    for (const std::string& file : o.files) {
        lastPercent = -1;
        try {
            if (!client.Active()) client.Open();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", OneLine(e.what()).c_str());
            std::printf("failed %s: %s\n", file.c_str(), OneLine(e.what()).c_str());
            allSent = false;
            continue;
        }
        try {
            const uint64_t size = client.PutFile(file);
            std::printf("sent %s %llu\n", file.c_str(), static_cast<unsigned long long>(size));
        } catch (const std::exception& e) {
            std::printf("failed %s: %s\n", file.c_str(), OneLine(e.what()).c_str());
            allSent = false;
        }
        std::fflush(stdout);
        // Requests the reader posted between files (a link that dropped).
        tumoli::platform::ProcessMessages();
    }
    try {
        client.Close();
    } catch (const std::exception&) {
        // Every file has its verdict already; the goodbye is not judged.
    }
    return allSent ? 0 : 1;
}
