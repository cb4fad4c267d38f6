#include "support/demo_portal.h"

#include "support/child_process.h"
#include "support/scripted_server.h"

namespace tumoli::test {

namespace {
// scripts/portal start|stop with its port and folder; its exit status.
int Portal(const std::string& command, uint16_t port, const std::string& prefix) {
    const ChildRun run{TUMOLI_PORTAL_SCRIPT,
                       {command},
                       {{"PORT", std::to_string(port)}, {"PORTAL_PREFIX", prefix}}};
    return WaitChild(StartChild(run), run.TimeoutMs).value_or(-1);
}
} // namespace

DemoPortal::DemoPortal()
    : port_(ClosedLoopbackPort()), started_(Portal("start", port_, prefix_.Path()) == 0) {}

DemoPortal::~DemoPortal() {
    // The script ends nginx by the process id it wrote.
    Portal("stop", port_, prefix_.Path());
}

std::string DemoPortal::Host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

} // namespace tumoli::test
