/*
 * Turns a Windows-style library name into a shared-object file name, builds the ordered list of
 * folders to search, and opens the first copy the system loader accepts. Load renames the file
 * once, then tries each folder in turn with dlopen. The returned object owns the handle until its
 * destructor closes it, and Symbol looks names up in that handle.
 */
#include "platform/dynamic_library.h"

#include "platform/text_case.h"

#include <cstdlib>
#include <dlfcn.h>

namespace tumoli::platform {

std::string SharedLibraryFileName(std::string_view name) {
    // The size test keeps a name that is only ".dll" as it is; e.g. "btfunc.DLL" gives
    // "btfunc.so".
    if (name.size() > 4 && (SameText(name.substr(name.size() - 4), ".dll") ||
                            SameText(name.substr(name.size() - 4), ".cpl")))
        return std::string(name.substr(0, name.size() - 4)) + ".so";
    return std::string(name);
}

std::vector<std::string> StackSearchPath(const std::string& programFolder) {
    std::vector<std::string> folders;
    if (const char* env = std::getenv("KEST_STACK_PATH")) {
        std::string_view rest(env);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            std::string dir(rest.substr(0, colon));
            // Empty entries, as from "a::b" or a trailing colon, are skipped, and "/opt/x" becomes
            // "/opt/x/" so a file name can be appended directly.
            if (!dir.empty()) folders.push_back(dir.back() == '/' ? dir : dir + "/");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (folders.empty()) folders.push_back(programFolder + "stacks/");
    return folders;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(std::string_view name,
                                                     const std::vector<std::string>& folders,
                                                     Unloading unloading) {
    // RTLD_NOW resolves every symbol during dlopen, so a library with an unresolvable symbol fails
    // here and the next folder is tried.
    const int flags = RTLD_NOW | RTLD_LOCAL | (unloading == Unloading::Never ? RTLD_NODELETE : 0);
    const std::string file = SharedLibraryFileName(name);
    // Only the named folders are searched: a bare name would let the system
    // loader pick up a library of that name from anywhere on its path.
    for (const auto& folder : folders) {
        const std::string path = folder + file;
        if (void* h = ::dlopen(path.c_str(), flags))
            return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(h, path));
    }
    return nullptr;
}

DynamicLibrary::~DynamicLibrary() {
    ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

} // namespace tumoli::platform
