/*
 * Keeps cookies in memory and builds the Cookie header text for a URL by RFC 6265 rules.
 * StoreCookie normalizes a cookie's domain and path. Insert adds a cookie or replaces the one with
 * the same name, domain, host-only flag and path. CookieFor drops expired entries, then chooses,
 * orders and joins those matching the URL's scheme, host and path. Each entry keeps the sequence
 * number from its slot's first insert, which orders cookies of equal path length. A mutex guards
 * the entries, and the clock comes from the constructor, defaulting to the system time.
 */
#include "download/tasks/cookie_jar.h"

#include "platform/text_case.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ctime>

namespace tumoli::download {

namespace {

struct UrlParts {
    bool Https = false;
    std::string Host;
    std::string Path;
};

std::optional<UrlParts> SplitUrl(std::string_view url) {
    UrlParts u;
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    const std::string name = platform::LowerCaseAscii(url.substr(0, scheme));
    if (name != "http" && name != "https") return std::nullopt;
    u.Https = name == "https";
    std::string_view rest = url.substr(scheme + 3);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view path = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        authority = authority.substr(1, close - 1);
    } else {
        authority = authority.substr(0, authority.find(':'));
    }
    u.Host = platform::LowerCaseAscii(authority);
    while (!u.Host.empty() && u.Host.back() == '.')
        u.Host.pop_back();
    // A path that began with "?" or "#" ends up empty here and so defaults to "/".
    path = path.substr(0, path.find_first_of("?#"));
    // RFC 6265 5.1.4: the default path of a request without one is "/".
    u.Path = (path.empty() || path.front() != '/') ? "/" : std::string(path);
    return u;
}

bool IsIpAddress(const std::string& host) {
    // Sixteen bytes hold either an IPv4 or an IPv6 address.
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

int64_t SystemNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Bytes are read as unsigned, so bytes of 0x80 and above are allowed; only bytes under 0x20 and
// DEL count.
bool HasControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The host-only flag is part of a cookie's identity, so a host-only cookie and a domain cookie of
// the same name live side by side.
bool SameSlot(const Cookie& a, const Cookie& b) {
    return a.Name == b.Name && a.Domain == b.Domain && a.HostOnly == b.HostOnly && a.Path == b.Path;
}

} // namespace

// "a.ex.com" matches "ex.com", but "badex.com" fails the dot test. An IP address host matches only
// exactly.
bool DomainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (domain.empty() || host.size() <= domain.size()) return false;
    if (host.substr(host.size() - domain.size()) != domain) return false;
    if (host[host.size() - domain.size() - 1] != '.') return false;
    return !IsIpAddress(std::string(host));
}

// Request path "/a/b" matches cookie path "/a" or "/a/"; "/ab" matches neither.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    return (!cookiePath.empty() && cookiePath.back() == '/') ||
           (requestPath.size() > cookiePath.size() && requestPath[cookiePath.size()] == '/');
}

Cookie StoreCookie(std::string name, std::string value, std::string_view domain,
                   std::string_view path, bool secure, bool httpOnly,
                   std::optional<int64_t> expires) {
    Cookie c;
    c.Name = std::move(name);
    c.Value = std::move(value);
    // A domain without a leading dot marks the cookie host-only: "ex.com" is host-only, while
    // ".ex.com" is stored as a domain cookie for "ex.com".
    c.HostOnly = domain.empty() || domain.front() != '.';
    while (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    c.Domain = platform::LowerCaseAscii(domain);
    c.Path = (path.empty() || path.front() != '/') ? "/" : std::string(path);
    c.Secure = secure;
    c.HttpOnly = httpOnly;
    c.Expires = expires;
    return c;
}

// A null clock falls back to the system time in whole seconds.
CookieJar::CookieJar(std::function<int64_t()> now) : now_(now ? std::move(now) : SystemNow) {}

void CookieJar::Insert(Cookie cookie) {
    // Whatever the store holds, a line break or a control byte never goes
    // into a request the engine sends.
    if (HasControl(cookie.Name) || HasControl(cookie.Value)) return;
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        if (!SameSlot(e.cookie, cookie)) continue;
        // RFC 6265 5.3 step 11: a replaced cookie keeps its creation time.
        e.cookie = std::move(cookie);
        return;
    }
    // Sequence numbers start at 1 and grow with each new slot.
    entries_.push_back({std::move(cookie), ++sequence_});
}

// Only the slot is compared; the value is ignored.
void CookieJar::Remove(const Cookie& cookie) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return SameSlot(e.cookie, cookie); });
}

void CookieJar::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

size_t CookieJar::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::string CookieJar::CookieFor(const std::string& url) {
    const auto u = SplitUrl(url);
    if (!u || u->Host.empty()) return {};
    const int64_t now = now_();
    std::vector<const Entry*> chosen;
    std::lock_guard lock(mutex_);
    // Expired entries are removed only here, at lookup. An expiry equal to now already counts as
    // expired.
    std::erase_if(entries_,
                  [&](const Entry& e) { return e.cookie.Expires && *e.cookie.Expires <= now; });
    for (const auto& e : entries_) {
        const Cookie& c = e.cookie;
        // HttpOnly cookies are never sent from here, and Secure ones go only over https.
        if (c.HttpOnly || (c.Secure && !u->Https)) continue;
        if (c.HostOnly ? u->Host != c.Domain : !DomainMatches(u->Host, c.Domain)) continue;
        if (!PathMatches(u->Path, c.Path)) continue;
        chosen.push_back(&e);
    }
    // Longer paths come first, then earlier creation. For example, x=1 on "/a/b" and y=2 on "/"
    // give "x=1; y=2".
    std::stable_sort(chosen.begin(), chosen.end(), [](const Entry* a, const Entry* b) {
        if (a->cookie.Path.size() != b->cookie.Path.size())
            return a->cookie.Path.size() > b->cookie.Path.size();
        return a->created < b->created;
    });
    std::string text;
    for (const Entry* e : chosen) {
        if (!text.empty()) text += "; ";
        // A cookie with an empty name contributes its value alone, without "=".
        text += e->cookie.Name.empty() ? e->cookie.Value : e->cookie.Name + "=" + e->cookie.Value;
    }
    return text;
}

} // namespace tumoli::download
