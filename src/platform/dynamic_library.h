#pragma once
// Libraries loaded by name at run time, as the Bluetooth stacks are. A name
// given the Windows way ("btfunc.dll", "bthprops.cpl") is looked for as
// "btfunc.so" in the search folders, in order. Symbols stay local to each
// library, so one that defines C library names (the socket stack) never
// stands in for the C library.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::platform {

// "x.dll" and "x.cpl" (any letter case of the suffix) become "x.so"; other
// names stay.
std::string SharedLibraryFileName(std::string_view name);

// The folders of KEST_STACK_PATH (":"-separated) when it names any, else
// the "stacks/" folder in the program file's folder (where the stacks are
// installed with it; ends with "/"). The variable replaces the program's own stacks rather
// than adding to them: a stack is one set of libraries (the Microsoft
// stack's control-panel library and its Winsock library go together), and
// mixing sets from two folders would pair libraries that never met.
std::vector<std::string> StackSearchPath(const std::string& programFolder);

enum class Unloading {
    OnRelease,
    // The code stays mapped after the last release: a library whose threads
    // may still be running (a stack's callback and completion threads) can
    // never be unmapped under them.
    Never
};

class DynamicLibrary {
public:
    // Nothing when no search folder holds a loadable library of that name.
    static std::unique_ptr<DynamicLibrary> Load(std::string_view name,
                                                const std::vector<std::string>& folders,
                                                Unloading unloading = Unloading::OnRelease);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Address of an entry point, nullptr when the library has none of that name.
    void* Symbol(const char* name) const;
    const std::string& Path() const { return path_; }

private:
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
};

} // namespace tumoli::platform
