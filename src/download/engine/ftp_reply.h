#pragma once
// FTP control replies from bytes: assembling whole (also multi-line) replies
// from what arrives, and reading the parts the dialogue needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::download {

class FtpReplyReader {
public:
    void Feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete reply with its line ends; a multi-line reply ("220-")
    // is complete with the line that starts with its code and a blank.
    // Blank lines between replies are skipped.
    std::optional<std::string> Next();

private:
    std::string buffer_;
};

// The number at the start of the reply, 0 when it has none.
int ReplyNumber(std::string_view reply);
// The code of the reply's final line ("226 " gives 226), 0 when it has none.
int ReplyCode(std::string_view reply);

struct PassiveAddress {
    std::string Address;
    uint16_t Port = 0;
};
// "(h1,h2,h3,h4,p1,p2)": the address and port h1.h2.h3.h4, p1 * 256 + p2.
std::optional<PassiveAddress> ParsePassiveReply(std::string_view reply);

// The number at the start of the text in parentheses: "(4096 bytes)".
std::optional<int64_t> ParseOpeningLength(std::string_view reply);

// "PORT h1,h2,h3,h4,p1,p2" for a dotted address and a port.
std::string PortCommand(std::string_view dottedAddress, uint16_t port);

// The port of an extended passive reply: "229 ... (|||6446|)", any one
// printable delimiter. The address is the control connection's.
std::optional<uint16_t> ParseExtendedPassiveReply(std::string_view reply);

// "EPRT |2|::1|6446|" (|1| and a dotted address for IPv4).
std::string EprtCommand(std::string_view address, bool ipv6, uint16_t port);

} // namespace tumoli::download
