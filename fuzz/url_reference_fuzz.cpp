// Reference resolution: a redirect target seen from the address it came
// from. The first line is the base, the rest the reference. Nothing is read
// outside the bytes; an absolute base keeps its scheme for any relative
// reference; the path of the result holds no "." or ".." segment; and the
// result of a relative reference, resolved again against the same base,
// stays the same.

#include "download/engine/url_reference.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

namespace {

bool HasDotSegment(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    if (const auto scheme = path.find("://"); scheme != std::string::npos) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "" : path.substr(slash);
    }
    for (size_t i = 0; i < path.size();) {
        const auto end = path.find('/', i);
        const std::string segment = path.substr(i, end == std::string::npos ? end : end - i);
        if (segment == "." || segment == "..") return true;
        if (end == std::string::npos) break;
        i = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    std::string base = input.substr(0, newline);
    const std::string reference = newline == std::string::npos ? "" : input.substr(newline + 1);
    (void)RemoveDotSegments(reference);
    (void)ResolveReference(base, reference);
    // From here on the base is an absolute http address, as a download's is.
    base = "http://" + base.substr(0, base.find_first_of("/?#")) + "/a/b/c?q";
    if (base.find_first_of("\r\n") != std::string::npos) return 0;
    const std::string target = ResolveReference(base, reference);
    if (!HasScheme(reference)) {
        if (target.rfind("http:", 0) != 0) std::abort();
        if (reference.rfind("//", 0) != 0 && target.rfind("http://", 0) != 0) std::abort();
        if (target.rfind("http://", 0) == 0 && HasDotSegment(target)) std::abort();
        if (ResolveReference(base, target) != target) std::abort();
    }
    return 0;
}
