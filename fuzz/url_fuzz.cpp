// Download addresses: a parsed address always has a scheme we fetch, a port
// from 1 to 65535 and a path that starts with "/".

#include "download/engine/download_url.h"
#include "download/engine/http_request.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const auto u = ParseDownloadUrl(url);
    if (!u) return 0;
    if (u->Port == 0 || u->Path.empty() || u->Path[0] != '/') std::abort();
    if (u->SchemePrefix != "http://" && u->SchemePrefix != "ftp://") std::abort();
    const std::string encoded = EncodePath(u->Path);
    if (encoded.size() < u->Path.size()) std::abort();
    return 0;
}
