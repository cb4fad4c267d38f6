// Record lines and phone lines from the list files: parsing never reads
// outside the line, and a parsed record formats to a line that parses back
// to the same record (but for field 15, which is never read back).

#include "records/file_info.h"
#include "records/phone_line.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    TFileInfo r;
    if (ParseFileLine(line, r) == LineParse::Ok) {
        // Field 15 is written but never read back (only a fifteenth TAB,
        // which no written line has, would carry it).
        r.ProgressNote.clear();
        const std::string formatted = FormatFileLine(r);
        TFileInfo back;
        if (ParseFileLine(formatted, back) != LineParse::Ok) std::abort();
        if (FormatFileLine(back) != formatted) std::abort();
    }
    if (const auto p = ParsePhoneLine(line)) {
        if (FormatPhoneLine(line[0], p->Address, p->Name) != line) std::abort();
    }
    return 0;
}
