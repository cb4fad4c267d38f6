// UpdateApp ADDRESS PROGRAM-NAME
// Started by Tumoli when its remote configuration names another version:
// waits for Tumoli to end, tells the user where the new version is (offering
// to open the address in the browser, or pointing to the package manager),
// then starts Tumoli again with two arguments so it does not check at once
// again. It downloads and installs nothing.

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
    // is the program file beside this one.
    pid_t programPid = 0;
    if (const char* waitPid = std::getenv("KEST_WAIT_PID"))
        programPid = platform::StrToInt(waitPid).value_or(0);
    std::chrono::milliseconds noticeWait = helpers::kWaitForProgram;
    if (const char* ms = std::getenv("KEST_NOTICE_WAIT_MS"))
        noticeWait = std::chrono::milliseconds(platform::StrToInt(ms).value_or(0));
    helpers::WaitForProcessEnd(programPid, noticeWait);
    const std::string folder = helpers::OwnFolder();
    const auto notice = helpers::MakeUpdateNotice(address, helpers::IsPackageManaged(folder));
    if (notice.OfferBrowser) {
        if (helpers::AskYesNo(notice.Title, notice.Text) == helpers::Reply::Yes)
            platform::OpenInBrowser(address);
    } else {
        helpers::Tell(notice.Title, notice.Text, false);
    }
    if (!helpers::WaitForProcessEnd(programPid, helpers::kWaitForShutdown)) {
        std::cerr << "UpdateApp: Tumoli has not ended; not restarted" << std::endl;
        return 1;
    }
    ::unsetenv("KEST_WAIT_PID");
    const std::string program = folder + "/" + helpers::kProgramFile;
    if (!platform::StartDetached(program,
                                 {helpers::kRestartArguments[0], helpers::kRestartArguments[1]})) {
        std::cerr << "UpdateApp: cannot start " << program << std::endl;
        return 1;
    }
    return 0;
}
