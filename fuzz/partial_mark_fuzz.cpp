// The resume mark read back from a partial file's attribute, which anything
// may have written: nothing is read outside the bytes, and a mark that is
// taken never carries a control byte into a request, nor a length that
// would let a resume start past the file's end.

#include "download/tasks/partial_mark.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto mark = ParsePartialMark(text);
    if (!mark) return 0;
    if (mark->Length <= 0) std::abort();
    for (const std::string* s : {&mark->Url, &mark->Validator})
        for (unsigned char c : *s)
            if (c < 0x20 || c == 0x7F) std::abort();
    if (ParsePartialMark(FormatPartialMark(*mark)) != mark) std::abort();
    const int64_t at = ResumeOffset(mark, mark->Url, mark->Length + 1);
    if (at != 0) std::abort();
    return 0;
}
