#pragma once
// The command line both download benchmarks take:
//   PROGRAM [--parallel N] ADDRESS TARGET
// and the "%d" in a pattern that becomes each parallel run's index.

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

struct ParallelArgs {
    int Parallel = 1;
    std::string Address;
    std::string Target;
};

inline std::optional<ParallelArgs> ParseParallelArgs(int argc, char** argv) {
    ParallelArgs a;
    int arg = 1;
    if (argc > 2 && std::strcmp(argv[1], "--parallel") == 0) {
        a.Parallel = std::atoi(argv[2]);
        arg = 3;
    }
    if (argc - arg != 2 || a.Parallel < 1) return std::nullopt;
    a.Address = argv[arg];
    a.Target = argv[arg + 1];
    return a;
}

inline std::string WithIndex(const std::string& pattern, int index) {
    const auto at = pattern.find("%d");
    if (at == std::string::npos) return pattern;
    return pattern.substr(0, at) + std::to_string(index) + pattern.substr(at + 2);
}
