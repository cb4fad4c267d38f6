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
//   --layer       the whole Bluetooth layer, as the window runs it: the scan
//                 worker's first pass finds the radio and the phones (written
//                 to "BtDevList.btd"), the authenticator with its PIN agent is
//                 open, and the send bonds with an unpaired phone first
//   --pin PIN     (with --layer) the DevPINCode setting; empty: 5273
//   --confirm yes|no  (with --layer) the user's answer when the phone asks
//                 to confirm the six digits it shows (no)
//   --default-agent  (with --layer) the DefaultAgent setting
//
// With --layer, each request the PIN agent answers is told on standard
// error ("agent: pin request ADDRESS answered PIN", "agent: confirm ADDRESS
// DIGITS yes", ...; TellAgentAnswers below).
//
// Standard output: "success N fail N timeout N progress N" (progress: the
// moves of the progress bar). Exit status 0 when the pass ran, whatever
// became of the files; 1 when the lists could not be read or written or no
// radio was found; 2 for a usage error.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/workers/bluetooth_layer.h"
#include "bluetooth/workers/send_worker.h"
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
    std::fprintf(stderr,
                 "error: %s\nusage: tumoli_send [--settle MS] [--layer [--pin PIN] "
                 "[--confirm yes|no] [--default-agent]] FOLDER ADDRESS\n",
                 why.c_str());
    std::exit(2);
}

// A main window without windows that counts the moves of the progress bar.
class CountingPort : public port::QuietMainWindowPort {
public:
    void SetPosition(port::WindowControl, int) override { ++Positions; }
    std::atomic<int> Positions{0};
    // The user's answer in the PIN window's confirm mode.
    bool Confirms = false;
    bool ConfirmPasskey(std::string_view address, std::string_view digits) override {
        std::fprintf(stderr, "confirm %.*s %.*s: %s\n", static_cast<int>(address.size()),
                     address.data(), static_cast<int>(digits.size()), digits.data(),
                     Confirms ? "yes" : "no");
        return Confirms;
    }
};

struct LayerOptions {
    std::string Pin;
    bool Confirm = false;
    bool DefaultAgent = false;
};

// Each request the PIN agent answers, on standard error as it is answered:
//   agent: pin request ADDRESS answered PIN | refused
//   agent: passkey request ADDRESS answered PASSKEY | refused
//   agent: confirm ADDRESS DIGITS yes | no
// The layer answers a PIN for the phone it sends to without asking the
// window, so only here can a caller see that a pairing was tried at all.
void TellAgentAnswers(bluetooth::TBFAuthenticator& authenticator) {
    authenticator.OnPINRequest =
        [answer = authenticator.OnPINRequest](bluetooth::TBFAuthenticator& auth,
                                              const std::string& address, std::string& pin) {
            const std::string digits = auth.ConfirmingNumber();
            const bool passkey = auth.AskingForPasskey();
            answer(auth, address, pin);
            if (!digits.empty())
                std::fprintf(stderr, "agent: confirm %s %s %s\n", address.c_str(), digits.c_str(),
                             pin.empty() ? "no" : "yes");
            else
                std::fprintf(stderr, "agent: %s request %s %s%s\n", passkey ? "passkey" : "pin",
                             address.c_str(), pin.empty() ? "refused" : "answered ", pin.c_str());
            std::fflush(stderr);
        };
}

// The send as the window's button runs it, after the scan worker's first
// pass found the radio. False when no radio was found.
bool SendThroughLayer(const LayerOptions& options, const std::string& address,
                      records::FileLists& lists, CountingPort& port, int32_t& success,
                      int32_t& fail, int32_t& timeout) {
    bluetooth::BluetoothLayer::Setup setup;
    setup.StackFolders = platform::StackSearchPath(tools::ProgramFolder());
    setup.DefaultAgent = options.DefaultAgent;
    setup.DevPINCode = options.Pin;
    setup.Lists = &lists;
    setup.Port = &port;
    bluetooth::BluetoothLayer layer(std::move(setup), {success, fail, timeout});
    TellAgentAnswers(layer.Authenticator());
    layer.StartScanWorker();
    // A fresh inquiry with service searches: generous, the program's own
    // limits end it long before.
    if (!layer.ScanWorker().WaitForPasses(1, 180000) || !layer.RadioReady()) return false;
    if (!layer.StartSend(address)) return false;
    // The send's own time-outs end it; this only keeps a stuck stack from
    // holding the tool for ever.
    layer.WaitSendEnd(600000);
    layer.Shutdown();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long settle = 500;
    bool layer = false;
    LayerOptions layerOptions;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--layer") {
            layer = true;
        } else if (a == "--pin") {
            if (i + 1 >= argc) Usage("--pin needs a value");
            layerOptions.Pin = argv[++i];
        } else if (a == "--confirm") {
            if (i + 1 >= argc) Usage("--confirm needs yes or no");
            const std::string answer = argv[++i];
            if (answer != "yes" && answer != "no") Usage("--confirm needs yes or no");
            layerOptions.Confirm = answer == "yes";
        } else if (a == "--default-agent") {
            layerOptions.DefaultAgent = true;
        } else if (a == "--settle") {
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
    if (!layer && (!layerOptions.Pin.empty() || layerOptions.Confirm || layerOptions.DefaultAgent))
        Usage("--pin, --confirm and --default-agent go with --layer");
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

    CountingPort port;
    port.Confirms = layerOptions.Confirm;
    int32_t success = 0, fail = 0, timeout = 0;
    if (layer) {
        if (!SendThroughLayer(layerOptions, operands[1], lists, port, success, fail, timeout)) {
            std::fprintf(stderr, "error: no radio\n");
            return 1;
        }
    } else {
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
        bluetooth::TBFClientPaths paths(&api);
        bluetooth::BTSend send(paths, operands[1], &*radio, lists, port, {success, fail, timeout});
        send.Client().PortSettleMs = static_cast<uint32_t>(settle);
        send.Run();
    }
    if (!records::SaveListFile(current, lists.CurrentList) ||
        !records::SaveListFile(history, lists.HistoryList) ||
        (layer && !records::SaveListFile(operands[0] + "/BtDevList.btd", lists.BtDevList))) {
        std::fprintf(stderr, "error: cannot write the lists in %s\n", operands[0].c_str());
        return 1;
    }
    std::printf("success %d fail %d timeout %d progress %d\n", success, fail, timeout,
                port.Positions.load());
    return 0;
}
