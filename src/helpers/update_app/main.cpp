// UpdateApp ADDRESS PROGRAM-NAME
// Started by Tumoli when its remote configuration names another version
// (once per version): tells the user where the new version is, offering to
// open the address in the browser or pointing to the package manager, then
// asks whether to close Tumoli now. Tumoli runs on unless the user says so.
// It downloads and installs nothing.

#include "helpers/desktop_dialog.h"
#include "helpers/update_app/update_notice.h"
#include "platform/number_text.h"
#include "platform/process.h"

#include <cstdlib>
#include <iostream>

using namespace tumoli;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: UpdateApp ADDRESS PROGRAM-NAME" << std::endl;
        return 2;
    }
    const std::string address = argv[1];
    // The second argument names the program as it was always called; ours
    // is the process that started this one. Held now, while it surely runs.
    pid_t programPid = 0;
    if (const char* pid = std::getenv("KEST_WAIT_PID"))
        programPid = platform::StrToInt(pid).value_or(0);
    helpers::StartingProgram program(programPid);

    const auto notice =
        helpers::MakeUpdateNotice(address, helpers::IsPackageManaged(helpers::OwnFolder()));
    if (notice.OfferBrowser) {
        const auto reply = helpers::AskYesNo(notice.Title, notice.Text);
        if (reply == helpers::Reply::NoOneToAsk) return 0;
        if (reply == helpers::Reply::Yes) platform::OpenInBrowser(address);
    } else {
        helpers::Tell(notice.Title, notice.Text, false);
    }
    if (program.Known() &&
        helpers::AskYesNo(notice.Title, helpers::kCloseQuestion) == helpers::Reply::Yes &&
        !program.AskToEnd()) {
        std::cerr << "UpdateApp: Tumoli could not be asked to close" << std::endl;
        return 1;
    }
    return 0;
}
