#pragma once
// Runs a program (one of our helpers, a script) as a child with a chosen
// environment and no terminal, and waits for it with a time-out.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tumoli::test {

struct ChildRun {
    std::string Program;
    std::vector<std::string> Args;
    // Set (or, with an empty value, removed) on top of our environment.
    std::vector<std::pair<std::string, std::string>> Env;
    int TimeoutMs = 20000;
};

// Starts the run; its process id.
int StartChild(const ChildRun& run);
// Its exit status, or nothing when it did not end in time (it is killed then).
std::optional<int> WaitChild(int pid, int timeoutMs);

} // namespace tumoli::test
