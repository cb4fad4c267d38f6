#pragma once
// The browser's cookies for the download engine: a thread-safe copy of the
// browser profile's store, kept up to date by the GUI (every cookie added or
// removed there is passed on here) and asked by any download thread.
// Matching follows RFC 6265 section 5.4; HttpOnly cookies are never handed
// out, as the browser's cookie call for programs never did.

#include "download/engine/cookie_source.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::download {

struct Cookie {
    std::string Name;
    std::string Value;
    // Lower-case host or domain. With HostOnly only that host gets the
    // cookie; otherwise its subdomains too.
    std::string Domain;
    bool HostOnly = true;
    std::string Path = "/";
    bool Secure = false;
    bool HttpOnly = false;
    std::optional<int64_t> Expires; // seconds since 1970; none: until the program ends
};

// A cookie as the browser's store describes it: a domain with a leading "."
// covers subdomains, one without names one host; an empty path is "/".
Cookie StoreCookie(std::string name, std::string value, std::string_view domain,
                   std::string_view path, bool secure, bool httpOnly,
                   std::optional<int64_t> expires);

class CookieJar : public CookieSource {
public:
    // `now` gives the current time in seconds since 1970.
    explicit CookieJar(std::function<int64_t()> now = {});

    // Replaces a cookie of the same name, domain, host-only flag and path.
    void Insert(Cookie cookie);
    void Remove(const Cookie& cookie);
    void Clear();
    size_t Size() const;

    // "name=value; name2=value2" for the address: longer paths first, then
    // older cookies first. Any thread.
    std::string CookieFor(const std::string& url) override;

private:
    struct Entry {
        Cookie cookie;
        uint64_t created;
    };
    std::function<int64_t()> now_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t sequence_ = 0;
};

// RFC 6265 5.1.3 and 5.1.4, exposed for the tests.
bool DomainMatches(std::string_view host, std::string_view domain);
bool PathMatches(std::string_view requestPath, std::string_view cookiePath);

} // namespace tumoli::download
