#pragma once
// Whether the answer to a resumed request continues the file on disk. The
// bytes on disk are the first `offset` bytes of one version of the file:
// only an answer that is provably the rest of that same version may be
// written after them. No socket here, only the answer's head.

#include "download/engine/http_response.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::download {

enum class ResumeVerdict {
    // Not an answer to judge here: the status is neither 206 nor 416 (a 200
    // starts the file again by itself), or a 416 to a request without a range.
    NotJudged,
    // A 206 whose Content-Range runs from the offset (0 when no range was
    // asked for) to the last byte of a file of the length already known:
    // the body is the rest of the file.
    Continue,
    // A 416 to a range starting at the whole length: the file on disk is
    // already whole.
    Whole,
    // Anything else: the bytes on disk cannot be trusted to belong with
    // what the server now has. The file starts again from 0.
    StartAgain,
};

struct ResumeDecision {
    ResumeVerdict Verdict = ResumeVerdict::NotJudged;
    int64_t Length = -1; // the file's whole length for Continue and Whole
};

// `offset` is where the request's range starts, 0 without one.
// `knownLength` is the length announced by an earlier answer for this file,
// -1 when none was (then the answer's own total is taken).
ResumeDecision JudgeResumedAnswer(std::string_view status, const ResponseFields& fields,
                                  int64_t offset, int64_t knownLength);

// Whether the body of a part judged Continue still continues the file,
// `position` bytes into it: it never runs past the file's `total`, and a
// chunked body that ended (`chunkedEnded`) ends exactly there. A part that
// breaks what its own Content-Range said is no more trusted than one that
// named another range.
bool PartStillFits(int64_t position, int64_t total, bool chunkedEnded);

// What If-Range carries for an answer: its strong ETag, else its
// Last-Modified date, else "". A weak tag never matches a range request, and
// a value with control bytes would break the request's lines.
std::string ResumeValidator(const ResponseFields& fields);

} // namespace tumoli::download
