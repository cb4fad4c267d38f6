#include "download/engine/url_reference.h"

#include <optional>

namespace tumoli::download {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Each optional part is set only when its delimiter appeared, even if nothing follows the
// delimiter.
struct Parts {
    std::optional<std::string> Scheme;
    std::optional<std::string> Authority;
    std::string Path;
    std::optional<std::string> Query;
    std::optional<std::string> Fragment;
};

// RFC 3986 appendix B, without the regular expression.
Parts Split(std::string_view s) {
    Parts p;
    if (const auto hash = s.find('#'); hash != std::string_view::npos) {
        p.Fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (const auto q = s.find('?'); q != std::string_view::npos) {
        p.Query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    if (HasScheme(s)) {
        const auto colon = s.find(':');
        p.Scheme = std::string(s.substr(0, colon));
        s = s.substr(colon + 1);
    }
    if (s.substr(0, 2) == "//") {
        s = s.substr(2);
        const auto slash = s.find('/');
        p.Authority = std::string(s.substr(0, slash));
        s = slash == std::string_view::npos ? std::string_view{} : s.substr(slash);
    }
    p.Path = std::string(s);
    return p;
}

// For example, base path "/a/b" with reference "c" gives "/a/c". A base with an authority but an
// empty path gives "/c", and a base path with no slash gives "c" alone.
std::string Merge(const Parts& base, std::string_view refPath) {
    if (base.Authority && base.Path.empty()) return "/" + std::string(refPath);
    const auto slash = base.Path.rfind('/');
    if (slash == std::string::npos) return std::string(refPath);
    return base.Path.substr(0, slash + 1) + std::string(refPath);
}

std::string Join(const Parts& t) {
    std::string out;
    if (t.Scheme) out += *t.Scheme + ":";
    if (t.Authority) out += "//" + *t.Authority;
    out += t.Path;
    if (t.Query) out += "?" + *t.Query;
    if (t.Fragment) out += "#" + *t.Fragment;
    return out;
}

} // namespace

// Only the first ':' matters, and only if every character before it is allowed. Text without any
// ':', such as "abc", gives false.
bool HasScheme(std::string_view text) {
    if (text.empty() || !IsAlpha(text[0])) return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// Each turn of the loop consumes a prefix of the input. For example, "/a/b/../c" appends "/a" and
// then "/b". Next, "/../c" becomes "/c" and cuts "/b" from the output. The final "/c" yields
// "/a/c".
std::string RemoveDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // The last output segment goes together with its leading slash. An output with no
            // slash is emptied.
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // A segment is copied along with its leading slash, up to the next slash.
            const auto next = in.find('/', in[0] == '/' ? 1 : 0);
            const size_t len = next == std::string_view::npos ? in.size() : next;
            out.append(in.substr(0, len));
            in.remove_prefix(len);
        }
    }
    return out;
}

// The fragment always comes from the reference. The base path is used without dot removal.
std::string ResolveReference(std::string_view base, std::string_view reference) {
    const Parts b = Split(base);
    const Parts r = Split(reference);
    Parts t;
    if (r.Scheme) {
        t = r;
        t.Path = RemoveDotSegments(r.Path);
    } else {
        if (r.Authority) {
            t.Authority = r.Authority;
            t.Path = RemoveDotSegments(r.Path);
            t.Query = r.Query;
        } else {
            if (r.Path.empty()) {
                t.Path = b.Path;
                t.Query = r.Query ? r.Query : b.Query;
            } else {
                t.Path = RemoveDotSegments(r.Path[0] == '/' ? r.Path : Merge(b, r.Path));
                t.Query = r.Query;
            }
            t.Authority = b.Authority;
        }
        t.Scheme = b.Scheme;
    }
    t.Fragment = r.Fragment;
    return Join(t);
}

} // namespace tumoli::download
