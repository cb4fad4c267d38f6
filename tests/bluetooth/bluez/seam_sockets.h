#pragma once
// The tests' copy of the BlueZ pair's Winsock library (loaded by then) with
// its sockets put behind the seam for as long as this lives: each RFCOMM or
// L2CAP connect calls the given function, which hands back a descriptor
// (or -1 with errno) in place of the kernel's socket.

#include <cstdint>
#include <dlfcn.h>

namespace tumoli::test {

class SeamSockets {
public:
    using Connect = int (*)(void* context, const uint8_t device[6], uint16_t port);

    SeamSockets(Connect rfcomm, Connect l2cap, void* context) {
        ws2_ = ::dlopen(SEAM_STACK_DIR "ws2_32.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (ws2_)
            use_ = reinterpret_cast<UseTestSockets>(::dlsym(ws2_, "TumoliBluezUseTestSockets"));
        if (use_) use_(rfcomm, l2cap, context);
    }
    ~SeamSockets() {
        if (use_) use_(nullptr, nullptr, nullptr);
        if (ws2_) ::dlclose(ws2_);
    }
    SeamSockets(const SeamSockets&) = delete;
    SeamSockets& operator=(const SeamSockets&) = delete;
    bool Ok() const { return use_ != nullptr; }

private:
    using UseTestSockets = void (*)(Connect rfcomm, Connect l2cap, void* context);
    void* ws2_ = nullptr;
    UseTestSockets use_ = nullptr;
};

} // namespace tumoli::test
