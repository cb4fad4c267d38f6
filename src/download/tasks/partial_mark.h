#pragma once
// What a later task needs to resume a partial download safely, kept with
// the partial file itself: the address, and the length and validator of the
// answer its bytes came from. A task that restarts the download after a
// crash or a failure ("重新下载") resumes only with such a mark, asking with
// If-Range for the rest of that very file; without one it starts from 0.
// The mark goes when the file is complete.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::download {

struct PartialMark {
    std::string Url;
    int64_t Length = -1;
    std::string Validator;
    bool operator==(const PartialMark&) const = default;
};

// Three lines: the length, the address, the validator. Nothing for any
// text that is not exactly that, with a length above 0 and no control
// bytes in the address or the validator.
std::string FormatPartialMark(const PartialMark& mark);
std::optional<PartialMark> ParsePartialMark(std::string_view text);

bool WritePartialMark(const std::string& file, const PartialMark& mark);
std::optional<PartialMark> ReadPartialMark(const std::string& file);
void ClearPartialMark(const std::string& file);

// Where a re-download of `url` into `file` may go on: the size of the file
// on disk when its mark names that address, a validator and a length the
// file has not passed; 0 (start again) otherwise.
int64_t ResumeOffset(const std::optional<PartialMark>& mark, std::string_view url,
                     int64_t sizeOnDisk);

} // namespace tumoli::download
