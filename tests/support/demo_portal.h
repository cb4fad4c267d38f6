#pragma once
// The demo portal of scripts/portal (nginx) on a free loopback port, its
// pages and files under a folder of its own; stopped with the object.

#include "support/temp_dir.h"

#include <cstdint>
#include <string>

namespace tumoli::test {

class DemoPortal {
public:
    DemoPortal();
    ~DemoPortal();
    DemoPortal(const DemoPortal&) = delete;
    DemoPortal& operator=(const DemoPortal&) = delete;

    bool Started() const { return started_; }
    // "127.0.0.1:port".
    std::string Host() const;
    // The folder nginx serves ("config/", "ads/", the pages); ends with "/".
    std::string Root() const { return prefix_ / "www/"; }

private:
    TempDir prefix_;
    uint16_t port_;
    bool started_;
};

} // namespace tumoli::test
