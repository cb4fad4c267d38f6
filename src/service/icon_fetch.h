#pragma once
// The small pictures download tasks show next to their rows, fetched with
// libcurl: http and https only (redirects too, at most 5), 15 s in all, a
// 2xx answer of at most 1 MB. Download tasks get it as their icon fetcher.

#include <optional>
#include <string>

namespace tumoli::service {

struct IconLimits {
    long TimeoutSeconds = 15;
    long MaxRedirects = 5;
    size_t MaxBytes = 1000000;
};

// The picture's bytes, or nothing when any limit was passed or the answer
// was no success. Any thread.
std::optional<std::string> FetchIcon(const std::string& url, const IconLimits& limits = {});

} // namespace tumoli::service
