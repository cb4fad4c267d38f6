// Response heads from any server: finding the end, the status line, the
// header fields and the dates never read outside the bytes, and an offered
// file name never holds a folder part.

#include "download/engine/http_date.h"
#include "download/engine/http_response.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto start = FindBodyStart(bytes);
    if (start && *start > bytes.size()) std::abort();
    const std::string head = bytes.substr(0, start.value_or(bytes.size()));
    (void)ParseStatusLine(head);
    const ResponseFields f = ParseResponseFields(head);
    if (f.Filename.find_first_of("/\\") != std::string::npos) std::abort();
    if (f.ContentLength && *f.ContentLength < 0) std::abort();
    (void)HttpDateToText(f.LastModified, 0);
    (void)HttpDateToText(bytes, 0);
    return 0;
}
