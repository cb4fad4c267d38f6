// List file bytes: splitting never reads outside the text, and every line
// survives the GBK to UTF-8 to GBK round trip byte for byte, so a damaged
// line is saved back unchanged. The tables that long lists go through give
// exactly what iconv gives, both ways.

#include "platform/code_page.h"
#include "records/list_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto lines = records::SplitListText(bytes);
    for (const auto& line : lines) {
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
        if (platform::Utf8ToGbk(platform::GbkToUtf8(line)) != line) std::abort();
    }
    // UTF-8 side: whatever is in memory converts without crashing.
    const std::string gbk = platform::Utf8ToGbk(bytes);
    // Short inputs go through iconv itself: the tables must agree with it.
    if (size < 4096) {
        std::string viaTable;
        platform::AppendGbkAsUtf8(bytes, viaTable);
        if (viaTable != platform::GbkToUtf8(bytes)) std::abort();
        viaTable.clear();
        platform::AppendUtf8AsGbk(bytes, viaTable);
        if (viaTable != gbk) std::abort();
    }
    return 0;
}
