#include "bluetooth/transfer/com_port_table.h"

#include <cstdlib>
#include <unistd.h>

namespace tumoli::bluetooth {

std::string ComPortDevicePath(int number) {
    std::string dir;
    if (const char* env = std::getenv("KEST_COM_DIR"); env && *env)
        dir = env;
    else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        dir = std::string(run) + "/tumoli/com";
    else
        dir = "/tmp/tumoli-" + std::to_string(::geteuid()) + "/com";
    return dir + "/COM" + std::to_string(number);
}

} // namespace tumoli::bluetooth
