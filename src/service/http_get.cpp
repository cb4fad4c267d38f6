/*
 * Runs the libcurl requests behind CurlGet, FetchHead and FetchToFile. Each call makes its own
 * Easy handle and applies the shared options of SetCommon; the two fetches also apply the limits
 * of SetLimits. The write callback records in a Transfer how much arrived and what failed, and the
 * progress callback watches the abort flag. Outcome then turns that record, curl's code and the
 * HTTP status into one FetchResult. FetchToFile writes through a temporary file, so the target
 * changes only after a complete, synced body.
 */
#include "service/http_get.h"

#include "platform/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::service {
namespace {

constexpr long kMaxRedirects = 20;

// curl_global_init must run once before any handle is made and is not thread-safe, so call_once
// guards it for every caller.
void GlobalInit() {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one easy handle and frees it when it goes out of scope. Copying is deleted so a handle is
// never cleaned up twice. A null handle means init failed, so callers check get() first.
class Easy {
public:
    Easy() : curl_(curl_easy_init()) {}
    ~Easy() {
        if (curl_) curl_easy_cleanup(curl_);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    CURL* get() const { return curl_; }
    long Status() const {
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

private:
    CURL* curl_;
};

// The options every request of ours shares.
void SetCommon(CURL* curl, const std::string& url) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, since those would disturb other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An answer of 400 or above ends the transfer as CURLE_HTTP_RETURNED_ERROR instead of
    // delivering its body.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
}

bool Is2xx(long status) {
    return status >= 200 && status <= 299;
}

// Both WriteToFile and Outcome read Limits, so it must point at the request's FetchLimits before
// the transfer starts.
struct Transfer {
    const FetchLimits* Limits = nullptr;
    int Fd = -1;
    uint64_t Received = 0;
    bool TooLarge = false;
    bool WriteFailed = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* target) {
    auto& t = *static_cast<Transfer*>(target);
    const size_t n = size * count;
    // Bytes are counted before they are written, so the chunk that crosses MaxBytes is never
    // written. With MaxBytes 1024, 1000 bytes received and a 100-byte chunk, the total of 1100
    // ends the transfer.
    t.Received += n;
    if (t.Received > t.Limits->MaxBytes) {
        t.TooLarge = true;
        return 0; // ends the transfer
    }
    // write may take fewer bytes than asked, so the loop resumes at the offset. An interrupted
    // call is retried, while an error or a zero-byte write fails the transfer.
    for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(t.Fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            t.WriteFailed = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    return n;
}

int CheckAbort(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* limits = static_cast<const FetchLimits*>(target);
    // libcurl calls this periodically, even while no data arrives. Returning 1 makes it abort the
    // transfer.
    return limits->Abort && limits->Abort->load() ? 1 : 0;
}

void SetLimits(CURL* curl, const FetchLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.ConnectSeconds);
    // Less than one byte a second for StallSeconds: the read time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.StallSeconds);
    // libcurl refuses a body whose announced length passes MaxBytes before receiving it. A body
    // without an announced length is caught by WriteToFile's count instead.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.MaxBytes));
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CheckAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &limits);
    // The progress callback runs only once NOPROGRESS is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

FetchResult Outcome(CURLcode rc, const Easy& easy, const Transfer& t) {
    FetchResult r;
    r.HttpCode = easy.Status();
    // An abort or a size breach also makes curl fail, so these are tested before the generic
    // codes. A 404 arrives as CURLE_HTTP_RETURNED_ERROR and becomes NotOk with HttpCode 404. A
    // final answer outside 2xx that curl reports as CURLE_OK is NotOk too.
    if (t.Limits->Abort && t.Limits->Abort->load())
        r.Status = FetchStatus::Aborted;
    else if (t.TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        r.Status = FetchStatus::TooLarge;
    else if (t.WriteFailed)
        r.Status = FetchStatus::FileError;
    else if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && !Is2xx(r.HttpCode)))
        r.Status = FetchStatus::NotOk;
    else if (rc != CURLE_OK)
        r.Status = FetchStatus::Failed;
    else
        r.Status = FetchStatus::Ok;
    return r;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

} // namespace

// Redirects are not followed here, so a 3xx answer returns nothing, like any other status outside
// 2xx.
std::optional<std::string> CurlGet(const std::string& url, long timeoutSeconds) {
    GlobalInit();
    Easy easy;
    if (!easy.get()) return std::nullopt;
    std::string body;
    SetCommon(easy.get(), url);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    const CURLcode rc = curl_easy_perform(easy.get());
    if (rc != CURLE_OK || !Is2xx(easy.Status())) return std::nullopt;
    return body;
}

FetchResult FetchHead(const std::string& url, const FetchLimits& limits) {
    GlobalInit();
    Easy easy;
    // A default FetchResult is Failed with HttpCode 0.
    if (!easy.get()) return {};
    SetCommon(easy.get(), url);
    SetLimits(easy.get(), limits);
    // Only headers come back, so MAXFILESIZE checks the announced length and nothing is written.
    // The Transfer exists only so Outcome can read the limits and the abort flag.
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Discard);
    Transfer t;
    t.Limits = &limits;
    return Outcome(curl_easy_perform(easy.get()), easy, t);
}

FetchResult FetchToFile(const std::string& url, const std::string& path,
                        const FetchLimits& limits) {
    GlobalInit();
    Easy easy;
    if (!easy.get()) return {};
    // mkstemp makes a new file with O_EXCL: a link planted under the name is
    // never followed.
    const auto slash = path.rfind('/');
    // The temporary file sits in path's own folder so the final rename stays on one file system.
    // For example, "/data/Ads/x.gif" gives "/data/Ads/.fetch-XXXXXX", and a bare name gives
    // ".fetch-XXXXXX" in the working directory.
    std::string tmp = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    tmp += ".fetch-XXXXXX";
    Transfer t;
    t.Limits = &limits;
    // mkostemp replaces the six X's in place, which is why tmp.data() is passed. O_CLOEXEC keeps
    // the descriptor from being inherited by programs this process executes.
    t.Fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (t.Fd < 0) return {FetchStatus::FileError, 0};
    ::fchmod(t.Fd, 0644);
    SetCommon(easy.get(), url);
    SetLimits(easy.get(), limits);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &t);
    FetchResult r = Outcome(curl_easy_perform(easy.get()), easy, t);
    // The file is flushed and closed before the rename, so path never names a file whose data
    // could still be lost.
    if (r && (::fsync(t.Fd) != 0)) r.Status = FetchStatus::FileError;
    if (::close(t.Fd) != 0 && r) r.Status = FetchStatus::FileError;
    // rename replaces a link at `path` itself instead of writing through it.
    if (r && ::rename(tmp.c_str(), path.c_str()) != 0) r.Status = FetchStatus::FileError;
    // On any failure, even one after a complete transfer, the temporary file is removed and path
    // keeps its old content.
    if (!r) ::unlink(tmp.c_str());
    return r;
}

} // namespace tumoli::service
