/*
 * Downloads a small picture into memory with libcurl under the IconLimits caps. It returns the
 * bytes only for a complete 2xx answer.
 */
#include "service/icon_fetch.h"

#include <curl/curl.h>
#include <mutex>

namespace tumoli::service {
namespace {

// Append fills this with the body. The limit comes from IconLimits::MaxBytes, and tooLarge records
// that the size stopped the transfer.
struct Sink {
    std::string body;
    size_t limit;
    bool tooLarge = false;
};

size_t Append(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<Sink*>(target);
    const size_t n = size * count;
    // With the default limit of 1000000 bytes, 999000 bytes held and a 2000-byte chunk, the sum of
    // 1001000 stops the transfer.
    if (sink->body.size() + n > sink->limit) {
        // A body past the limit ends the transfer instead of filling memory.
        sink->tooLarge = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

} // namespace

std::optional<std::string> FetchIcon(const std::string& url, const IconLimits& limits) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    Sink sink{{}, limits.MaxBytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.TimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.MaxRedirects);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.MaxBytes));
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle is freed before the result is judged, so the early returns below need no cleanup.
    curl_easy_cleanup(curl);
    // FAILONERROR is not set here, so a 404 arrives with CURLE_OK and only the status check
    // rejects it.
    if (rc != CURLE_OK || sink.tooLarge || status < 200 || status > 299) return std::nullopt;
    return std::move(sink.body);
}

} // namespace tumoli::service
