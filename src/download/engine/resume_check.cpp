#include "download/engine/resume_check.h"

namespace tumoli::download {

namespace {
bool Printable(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}
} // namespace

ResumeDecision JudgeResumedAnswer(std::string_view status, const ResponseFields& f, int64_t offset,
                                  int64_t knownLength) {
    if (offset < 0) offset = 0;
    // A 416 to a request without a range is an error like any other.
    if ((status != "206" && status != "416") || (status == "416" && offset == 0)) return {};
    const ResumeDecision again{ResumeVerdict::StartAgain};
    if (status == "416") {
        // The server says the range starts at or past its end. Only its end
        // being exactly where the file on disk ends makes that file whole.
        if (knownLength >= 0 && knownLength != offset) return again;
        if (f.HasContentRange) {
            if (!f.Range || f.Range->First != -1 || f.Range->Total != offset) return again;
        } else if (knownLength != offset) {
            return again; // nothing says how long the server's file is
        }
        return {ResumeVerdict::Whole, offset};
    }
    if (!f.Range || f.Range->First != offset || f.Range->Total < 0 ||
        f.Range->Last != f.Range->Total - 1)
        return again;
    if (knownLength >= 0 && f.Range->Total != knownLength) return again;
    if (f.ContentLength && !f.Chunked && *f.ContentLength != f.Range->Total - offset) return again;
    return {ResumeVerdict::Continue, f.Range->Total};
}

bool PartStillFits(int64_t position, int64_t total, bool chunkedEnded) {
    if (position > total) return false;
    return !chunkedEnded || position == total;
}

std::string ResumeValidator(const ResponseFields& f) {
    const bool weak =
        f.ETag.size() >= 2 && (f.ETag[0] == 'W' || f.ETag[0] == 'w') && f.ETag[1] == '/';
    if (!f.ETag.empty() && !weak && Printable(f.ETag)) return f.ETag;
    if (!f.LastModified.empty() && Printable(f.LastModified)) return f.LastModified;
    return {};
}

} // namespace tumoli::download
