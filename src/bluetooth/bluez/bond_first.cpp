#include "bluetooth/bluez/bond_first.h"

#include <dlfcn.h>
#include <string>

namespace tumoli::bluez {

int BondFirst(const TBFAddress& device, int timeoutMs) {
    // The pair's libraries are loaded side by side and each keeps its own
    // state: find the control-panel library the program loaded beside us.
    Dl_info self{};
    if (!::dladdr(reinterpret_cast<void*>(&BondFirst), &self) || !self.dli_fname) return 0;
    const std::string file = self.dli_fname;
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    // The one the program registered with has the agent; the other, if
    // loaded at all, lets the link go ahead at once.
    for (const char* name : {"irprops.so", "bthprops.so"}) {
        void* lib = ::dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!lib) continue;
        int result = 0;
        if (const auto bond = reinterpret_cast<BondFirstFn>(::dlsym(lib, kBondFirstName)))
            result = bond(device.data(), timeoutMs);
        ::dlclose(lib);
        if (result != 0) return result;
    }
    return 0;
}

} // namespace tumoli::bluez
