#pragma once
// Plain HTTP GET outside the download engine (usage report, icons, remote
// configuration), on libcurl.

#include <functional>
#include <optional>
#include <string>

namespace tumoli::service {

// The body of a GET, or nothing on any failure. `timeoutSeconds` bounds the
// whole request, connection included.
using HttpGetter = std::function<std::optional<std::string>(const std::string& url)>;

std::optional<std::string> CurlGet(const std::string& url, long timeoutSeconds);

} // namespace tumoli::service
