#pragma once
// Plain HTTP requests outside the download engine (usage report, icons,
// remote configuration, advertising files), on libcurl. http and https only,
// at most 20 redirects, and any final answer outside 2xx is a failure: an
// error or login page never passes for the file that was asked for.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tumoli::service {

// The body of a GET, or nothing on any failure. `timeoutSeconds` bounds the
// whole request, connection included.
using HttpGetter = std::function<std::optional<std::string>(const std::string& url)>;

std::optional<std::string> CurlGet(const std::string& url, long timeoutSeconds);

inline constexpr uint64_t kConfigMaxBytes = uint64_t{1} << 20;  // the configuration file
inline constexpr uint64_t kAdFileMaxBytes = uint64_t{16} << 20; // an advertising file

struct FetchLimits {
    uint64_t MaxBytes = kConfigMaxBytes;
    // A request that receives nothing for this long fails (the read time-out).
    long StallSeconds = 60;
    long ConnectSeconds = 60;
    // Checked while the request runs: once set, the request ends within about
    // a second as Aborted.
    const std::atomic<bool>* Abort = nullptr;
};

enum class FetchStatus {
    Ok,
    Failed,   // no answer: refused, unreachable, stalled, bad scheme, too many redirects
    NotOk,    // an answer outside 2xx (HttpCode says which)
    TooLarge, // the announced or received body passed MaxBytes
    FileError,
    Aborted,
};

struct FetchResult {
    FetchStatus Status = FetchStatus::Failed;
    long HttpCode = 0; // the last answer's status, 0 when none came
    explicit operator bool() const { return Status == FetchStatus::Ok; }
};

// A HEAD request: succeeds on a 2xx answer whose announced length is within
// MaxBytes.
FetchResult FetchHead(const std::string& url, const FetchLimits& limits);

// A GET whose body is streamed into a new temporary file beside `path` and
// renamed over `path` only when the whole body came with a 2xx answer. The
// temporary file is created afresh (never through a symbolic link) and
// removed on any failure; `path` itself is then left as it was.
FetchResult FetchToFile(const std::string& url, const std::string& path, const FetchLimits& limits);

} // namespace tumoli::service
