// The address probe's text work on any address and any reply: the first line
// of the input is the address, the rest the server's reply. Nothing is read
// outside the bytes, the HEAD request stays one request, and a target never
// carries a control character into a request or a record.

#include "download/engine/url_reference.h"
#include "download/tasks/probe_reply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string address = input.substr(0, newline);
    const std::string reply = newline == std::string::npos ? "" : input.substr(newline + 1);

    if (const auto end = ProbeHeadEnd(reply); end && *end > reply.size()) std::abort();
    (void)ResolveReference("http://h/a/b?q", address);
    (void)RemoveDotSegments(reply);

    const auto a = ParseProbeAddress(address);
    if (!a) return 0;
    const std::string request = BuildHeadRequest(*a);
    // Exactly the six lines and the blank one: nothing from the address
    // starts a line of its own.
    size_t lines = 0;
    for (size_t i = request.find("\r\n"); i != std::string::npos; i = request.find("\r\n", i + 2))
        ++lines;
    if (lines != 7 || request.find('\n') != request.find("\r\n") + 1) std::abort();
    if (a->Host.empty() || a->Port == 0) std::abort();

    const std::string target = ProbeTarget(reply, *a);
    for (unsigned char c : target)
        if (c < 0x20 || c == 0x7F) std::abort();
    return 0;
}
