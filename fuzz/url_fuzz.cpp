// Download addresses: a parsed address always has a scheme we fetch, a port
// from 1 to 65535, a path that starts with "/", no control byte anywhere,
// and a server that is a whole IPv6 address when it holds a colon.

#include "download/engine/download_url.h"
#include "download/engine/http_request.h"
#include "platform/async_socket.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tumoli::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const auto u = ParseDownloadUrl(url);
    if (!u) return 0;
    if (u->Server.empty() || u->Port == 0 || u->Path.empty() || u->Path[0] != '/') std::abort();
    if (u->SchemePrefix != "http://" && u->SchemePrefix != "https://" &&
        u->SchemePrefix != "ftp://")
        std::abort();
    if (u->UseTls != (u->SchemePrefix == "https://")) std::abort();
    for (const std::string* part : {&u->Server, &u->Path, &u->HttpUserName, &u->FtpUserName})
        for (unsigned char c : *part)
            if (c < 0x20 || c == 0x7F) std::abort();
    // A server with a colon came in brackets and must be an IPv6 address's
    // characters; in a Host header it goes back into brackets.
    if (u->Server.find(':') != std::string::npos) {
        if (u->Server.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            std::abort();
        const std::string host = HostForUrl(u->Server);
        if (host.front() != '[' || host.back() != ']') std::abort();
    }
    const std::string encoded = EncodePath(u->Path);
    if (encoded.size() < u->Path.size()) std::abort();
    // Nothing a request target forbids goes out raw, and every "%" starts
    // an escape.
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < encoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("\"<>\\^`{|}[]#").find(c) != std::string_view::npos)
            std::abort();
        if (c == '%' && (i + 2 >= encoded.size() || !hex(encoded[i + 1]) || !hex(encoded[i + 2])))
            std::abort();
    }
    return 0;
}
