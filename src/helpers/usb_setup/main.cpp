// USBSetup: run by the menu entry "安装万能驱动". Says whether USB mass
// storage and a Bluetooth stack are present and which Debian package is
// missing. Exit status 0 when nothing is missing, 1 otherwise.
// KEST_SYSROOT looks at another root (a chroot, or a test's fixture).

#include "helpers/desktop_dialog.h"
#include "helpers/usb_setup/driver_check.h"

#include <cstdlib>
#include <sys/utsname.h>

using namespace tumoli;

int main() {
    utsname u{};
    ::uname(&u);
    const char* root = std::getenv("KEST_SYSROOT");
    const auto check = helpers::CheckDrivers(root && *root ? root : "/", u.release);
    const bool missing = !helpers::MissingPackages(check).empty();
    helpers::Tell("安装万能驱动", helpers::DriverReport(check), missing);
    return missing ? 1 : 0;
}
