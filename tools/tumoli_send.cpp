// tumoli_send: one pass of the send worker from the command line, as a press
// of the send button runs it. Reads the to-send and sent lists from FOLDER,
// takes the first radio of the installed stacks, pushes every file of the
// to-send list to the phone at ADDRESS, moving each record as the pass
// does, and writes both lists back.
//
//   tumoli_send [OPTIONS] FOLDER ADDRESS
//
// FOLDER holds "Current.btd" (to send) and "History.btd" (sent; made when
// missing). Options:
//   --settle MS   pause after a virtual COM port opens (500, as the program)
//
// Standard output: "success N fail N timeout N progress N" (progress: the
// moves of the progress bar). Exit status 0 when the pass ran, whatever
// became of the files; 1 when the lists could not be read or written or no
// radio was found; 2 for a usage error.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/transfer/bt_send.h"
#include "bluetooth/transfer/client_paths.h"
#include "platform/dynamic_library.h"
#include "port/quiet_main_window_port.h"
#include "program_folder.h"
#include "records/list_file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace tumoli;

namespace {

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "error: %s\nusage: tumoli_send [--settle MS] FOLDER ADDRESS\n",
                 why.c_str());
    std::exit(2);
}

// A main window without windows that counts the moves of the progress bar.
class CountingPort : public port::QuietMainWindowPort {
public:
    void SetPosition(std::string_view, int) override { ++Positions; }
    std::atomic<int> Positions{0};
};

} // namespace

int main(int argc, char** argv) {
    long settle = 500;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--settle") {
            if (i + 1 >= argc) Usage("--settle needs a value");
            char* end = nullptr;
            settle = std::strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || settle < 0 || settle > 60000) Usage("bad settle time");
        } else if (a.rfind("--", 0) == 0) {
            Usage("unknown option " + a);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 2) Usage("FOLDER and ADDRESS are needed");
    const std::string current = operands[0] + "/Current.btd";
    const std::string history = operands[0] + "/History.btd";
    if (!bluetooth::IsAddressText(operands[1])) Usage("not a Bluetooth address: " + operands[1]);

    records::FileLists lists;
    if (records::LoadListFile(current, lists.CurrentList) != records::ListLoad::Loaded) {
        std::fprintf(stderr, "error: cannot read %s\n", current.c_str());
        return 1;
    }
    const auto sent = records::LoadListFile(history, lists.HistoryList);
    if (sent != records::ListLoad::Loaded && sent != records::ListLoad::Missing) {
        std::fprintf(stderr, "error: cannot read %s\n", history.c_str());
        return 1;
    }

    bluetooth::DlStackProvider provider(platform::StackSearchPath(tools::ProgramFolder()));
    bluetooth::TBFAPI api(provider);
    std::optional<bluetooth::TBFBluetoothRadio> radio;
    try {
        radio = bluetooth::FirstRadio(api);
    } catch (const std::exception&) {
        // No stack at all: the same as no radio.
    }
    if (!radio) {
        std::fprintf(stderr, "error: no radio\n");
        return 1;
    }

    CountingPort port;
    int32_t success = 0, fail = 0, timeout = 0;
    bluetooth::TBFClientPaths paths(&api);
    {
        bluetooth::BTSend send(paths, operands[1], &*radio, lists, port, {success, fail, timeout});
        send.Client().PortSettleMs = static_cast<uint32_t>(settle);
        send.Run();
    }
    if (!records::SaveListFile(current, lists.CurrentList) ||
        !records::SaveListFile(history, lists.HistoryList)) {
        std::fprintf(stderr, "error: cannot write the lists in %s\n", operands[0].c_str());
        return 1;
    }
    std::printf("success %d fail %d timeout %d progress %d\n", success, fail, timeout,
                port.Positions.load());
    return 0;
}
