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

// Folder of src/ -> the folders its files may include. A folder not in the
// table fails the test, so a new subsystem must state its place.
const std::map<std::string, std::set<std::string>>& AllowedIncludes() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"platform", {"platform"}},
        {"port", {"port"}},
        {"records", {"platform", "port", "records"}},
        {"download/engine", {"platform", "download/engine"}},
        {"download/tasks", {"platform", "port", "records", "download/engine", "download/tasks"}},
        {"bluetooth/stack", {"platform", "port", "records", "bluetooth/stack"}},
        // The Winsock sockets the socket stack libraries share.
        {"bluetooth/winsock", {"platform", "bluetooth/stack", "bluetooth/winsock"}},
        // The emulated stacks share only the record layouts with the layer.
        {"bluetooth/emulator",
         {"platform", "bluetooth/emulator", "bluetooth/stack", "bluetooth/winsock"}},
        // The stack pair over BlueZ: like the emulated stacks, the record
        // layouts and entry points of the layer, nothing of its logic.
        {"bluetooth/bluez",
         {"platform", "bluetooth/bluez", "bluetooth/stack", "bluetooth/winsock"}},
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
            if (to.empty() || !allowed.count(to)) found.push_back({rel, target});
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
