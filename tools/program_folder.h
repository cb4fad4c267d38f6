#pragma once
// The folder of the running program, ending with "/": the tools look for
// the stacks next to themselves first, as the program does.

#include <string>
#include <unistd.h>

namespace tumoli::tools {

inline std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}

} // namespace tumoli::tools
