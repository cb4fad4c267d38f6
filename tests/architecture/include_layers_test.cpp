// Arrows point down only: a folder may include itself and the folders below
// it, never one above. This walks every source file and checks each project
// include against the table, so a wrong include fails here rather than as a
// cycle months later.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folder of src/ -> the folders (or single headers) its files may include.
// A folder not in the table fails the test, so a new subsystem must state
// its place.
const std::map<std::string, std::set<std::string>>& AllowedIncludes() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"platform", {"platform"}},
        {"port", {"port"}},
        {"records", {"platform", "port", "records"}},
        {"download/engine", {"platform", "download/engine"}},
        {"download/tasks", {"platform", "port", "records", "download/engine", "download/tasks"}},
        {"bluetooth/stack", {"platform", "port", "records", "bluetooth/stack"}},
        // The Winsock sockets the socket stack libraries share, the emulated
        // stacks and the stack pair over BlueZ: stack libraries, which share
        // with the layer only the headers that describe what crosses between
        // them (record layouts and entry points, the address, the SDP element
        // header), never its logic. A header named alone allows that file.
        {"bluetooth/winsock",
         {"platform", "bluetooth/winsock", "bluetooth/stack/stack_abi.h",
          "bluetooth/stack/stack_entry_points.h", "bluetooth/stack/bluetooth_address.h"}},
        {"bluetooth/emulator",
         {"platform", "bluetooth/emulator", "bluetooth/winsock", "bluetooth/stack/stack_abi.h",
          "bluetooth/stack/stack_entry_points.h", "bluetooth/stack/bluetooth_address.h"}},
        {"bluetooth/bluez",
         {"platform", "bluetooth/bluez", "bluetooth/winsock", "bluetooth/stack/stack_abi.h",
          "bluetooth/stack/stack_entry_points.h", "bluetooth/stack/bluetooth_address.h",
          "bluetooth/stack/sdp_element.h"}},
        // The links to a phone, then OBEX over them, then the workers that
        // run both for the program.
        {"bluetooth/transfer/link",
         {"platform", "port", "records", "bluetooth/stack", "bluetooth/transfer/link"}},
        {"bluetooth/transfer/obex",
         {"platform", "port", "records", "bluetooth/stack", "bluetooth/transfer/link",
          "bluetooth/transfer/obex"}},
        {"bluetooth/workers",
         {"platform", "port", "records", "bluetooth/stack", "bluetooth/transfer/link",
          "bluetooth/transfer/obex", "bluetooth/workers"}},
        {"service", {"platform", "port", "records", "service"}},
        {"app",
         {"platform", "port", "records", "download/engine", "download/tasks", "bluetooth/stack",
          "bluetooth/transfer/link", "bluetooth/transfer/obex", "bluetooth/workers", "service",
          "app"}},
        // Helper programs of their own, beside the program: only the platform.
        {"helpers", {"platform", "helpers"}},
        {"shell",
         {"platform", "port", "records", "download/engine", "download/tasks", "bluetooth/stack",
          "bluetooth/transfer/link", "bluetooth/transfer/obex", "bluetooth/workers", "service",
          "app", "shell"}},
    };
    return table;
}

// The table entry a file or include path belongs to: the longest folder
// prefix that the table names.
std::string FolderOf(const std::string& path) {
    std::string best;
    for (const auto& [folder, allowed] : AllowedIncludes())
        if (path.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
    return best;
}

struct Violation {
    std::string file;
    std::string include;
};

std::vector<Violation> CheckTree(const fs::path& src) {
    // Both forms: src/ is on every include path, so <app/x.h> reaches as far
    // as "app/x.h" does.
    static const std::regex includeLine(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    std::vector<Violation> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        const std::string from = FolderOf(rel);
        if (from.empty()) {
            found.push_back({rel, "(folder not in the layer table)"});
            continue;
        }
        const auto& allowed = AllowedIncludes().at(from);
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, includeLine)) continue;
            const std::string target = m[1];
            // A ".." step could climb out of any folder the table names.
            if (target.find("..") != std::string::npos) {
                found.push_back({rel, target});
                continue;
            }
            const bool angled = line.find('<') < line.find('>');
            if (target.find('/') == std::string::npos) continue; // a sibling or generated file
            const std::string to = FolderOf(target);
            if (to.empty() && angled) continue; // a system or library header
            if (to.empty() || (!allowed.count(to) && !allowed.count(target)))
                found.push_back({rel, target});
        }
    }
    return found;
}

} // namespace

TEST(IncludeLayers, NoFolderIncludesOneAboveIt) {
    const auto violations = CheckTree(TUMOLI_SOURCE_DIR);
    for (const auto& v : violations)
        ADD_FAILURE() << v.file << " includes " << v.include;
}

// The checker itself must catch an upward include, or a passing run means
// nothing.
TEST(IncludeLayers, TheCheckCatchesAnUpwardInclude) {
    const fs::path root = fs::temp_directory_path() / ("layers-" + std::to_string(::getpid()));
    fs::create_directories(root / "records");
    fs::create_directories(root / "platform");
    std::ofstream(root / "records/bad.h") << "#pragma once\n#include \"app/settings.h\"\n";
    std::ofstream(root / "records/good.h")
        << "#include \"platform/file_io.h\"\n#include <vector>\n";
    std::ofstream(root / "platform/bad.cpp") << "  #  include \"records/file_info.h\"\n";
    std::ofstream(root / "records/angled.cpp") << "#include <app/settings.h>\n#include <QWidget>\n";
    std::ofstream(root / "records/climbs.cpp") << "#include \"records/../app/settings.h\"\n";
    auto found = CheckTree(root);
    fs::remove_all(root);
    std::set<std::string> files;
    for (const auto& v : found)
        files.insert(v.file + " " + v.include);
    EXPECT_EQ(files, (std::set<std::string>{
                         "records/bad.h app/settings.h",
                         "platform/bad.cpp records/file_info.h",
                         "records/angled.cpp app/settings.h",
                         "records/climbs.cpp records/../app/settings.h",
                     }));
}

// A folder allowed single headers of another may include those and no more.
TEST(IncludeLayers, TheCheckHoldsAStackLibraryToItsHeaders) {
    const fs::path root = fs::temp_directory_path() / ("layers-abi-" + std::to_string(::getpid()));
    fs::create_directories(root / "bluetooth/emulator");
    fs::create_directories(root / "bluetooth/stack");
    std::ofstream(root / "bluetooth/emulator/entry.cpp")
        << "#include \"bluetooth/stack/stack_abi.h\"\n#include \"bluetooth/stack/discovery.h\"\n";
    auto found = CheckTree(root);
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "bluetooth/emulator/entry.cpp");
    EXPECT_EQ(found[0].include, "bluetooth/stack/discovery.h");
}
