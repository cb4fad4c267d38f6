// FTP control replies in any pieces, through the reply assembler and the
// whole dialogue: nothing reads outside the bytes or loops for ever, and the
// step always stays one of the dialogue's steps.

#include "download/engine/ftp_dialogue.h"
#include "download/engine/ftp_reply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

namespace {
class NullHost : public FtpDialogueHost {
public:
    void ShowReply(const std::string&) override {}
    void SendCommand(const std::string&) override {}
    void RaiseError(int, const std::string&) override {}
    void ConnectData(const std::string&, uint16_t) override {}
    std::string ListenForData() override { return "PORT 127,0,0,1,4,1"; }
    void CloseData() override {}
    void RestartFile() override {}
    void ResumeMisfit() override {}
    bool StillRunning() const override { return true; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = data[0] % 32 + 1;
    FtpTransfer t;
    t.RangeStart = data[1] & 1 ? 100 : 0;
    t.PortMode = data[1] & 2;
    NullHost host;
    FtpDialogue dialogue(t, host);
    FtpReplyReader reader;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (size_t i = 0; i < bytes.size(); i += piece) {
        reader.Feed(bytes.substr(i, piece));
        while (auto reply = reader.Next()) {
            (void)ReplyNumber(*reply);
            (void)ReplyCode(*reply);
            dialogue.OnReply(*reply);
        }
    }
    // The step is always one of the dialogue's, each with its name.
    if (FtpDialogue::StepName(dialogue.CurrentStep()) == "?") std::abort();
    return 0;
}
