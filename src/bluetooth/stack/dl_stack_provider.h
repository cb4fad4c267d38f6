#pragma once
// The stacks as the program finds them: libraries loaded by name from the
// folders given (platform::StackSearchPath: KEST_STACK_PATH's, else the
// program's "stacks/"; never from anywhere else), with every entry point of
// their list resolved. A stack library is never unmapped once loaded, so no
// thread of its own can run on into freed code; a library that exports the
// host hook gets the program's post function and the user's options right
// after loading.

#include "bluetooth/stack/stack_interfaces.h"

#include <string>
#include <vector>

namespace tumoli::bluetooth {

class DlStackProvider : public StackProvider {
public:
    // hostOptions: the abi::kHost* bits handed to each library's host hook.
    explicit DlStackProvider(std::vector<std::string> folders, uint32_t hostOptions = 0)
        : folders_(std::move(folders)), hostOptions_(hostOptions) {}

    std::unique_ptr<WinsockStack> OpenWinsock() override;
    std::unique_ptr<RapiStack> OpenRapi() override;
    std::unique_ptr<BlueSoleilStack> OpenBlueSoleil() override;
    bool WidCommInstalled() override;
    std::unique_ptr<WidCommStack> OpenWidComm() override;
    std::unique_ptr<ToshibaStack> OpenToshiba() override;
    std::unique_ptr<MsBluetoothStack> OpenMsBluetooth() override;

private:
    std::vector<std::string> folders_;
    uint32_t hostOptions_;
};

} // namespace tumoli::bluetooth
