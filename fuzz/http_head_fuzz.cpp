// Response heads from any server: finding the end, the status line, the
// header fields and the dates never read outside the bytes, an offered file
// name never holds a folder part, a part is only ever taken when it runs
// past the offset, and gathering a head in pieces ends at the same byte as
// gathering it whole.

#include "download/engine/http_date.h"
#include "download/engine/http_response.h"
#include "download/engine/resume_check.h"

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
    if (f.Range && (f.Range->Last < f.Range->First ||
                    (f.Range->Total >= 0 && f.Range->Last >= f.Range->Total)))
        std::abort();
    if (f.RetryAfter && *f.RetryAfter < 0) std::abort();
    // A validator goes into a request line of ours: never a control byte.
    for (unsigned char c : ResumeValidator(f))
        if (c < 0x20 || c == 0x7F) std::abort();
    const int64_t offset = size ? data[size - 1] * 7 : 0;
    const ResumeDecision d = JudgeResumedAnswer(ParseStatusLine(head).Code, f, offset, -1);
    if (d.Verdict == ResumeVerdict::Continue && d.Length <= offset) std::abort();
    (void)HttpDateToText(f.LastModified, 0);
    (void)HttpDateToText(bytes, 0);

    const size_t cut = size ? data[0] % (size + 1) : 0;
    ResponseHeadReader whole, split;
    const size_t wholeTaken = whole.Feed(bytes);
    size_t splitTaken = split.Feed(std::string_view(bytes).substr(0, cut));
    splitTaken += split.Feed(std::string_view(bytes).substr(cut));
    if (wholeTaken > bytes.size() || wholeTaken != splitTaken ||
        whole.Complete() != split.Complete() || whole.Take() != split.Take())
        std::abort();
    return 0;
}
