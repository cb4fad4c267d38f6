/*
 * Converts six-byte addresses, byte 0 least significant, to and from text: formatting prints byte
 * 5 first, and both the colon text and the device-path suffix go through one parser that differs
 * only in its separator.
 */
#include "bluetooth/bluez/bd_address.h"

#include <cstdio>

namespace tumoli::bluez {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Six two-digit groups, most significant first, joined by `separator`.
std::optional<TBFAddress> ParseGroups(std::string_view text, char separator) {
    // Exactly 17 characters: six two-digit groups and five separators.
    if (text.size() != 17) return std::nullopt;
    TBFAddress a{};
    for (size_t group = 0; group < 6; ++group) {
        const size_t at = group * 3;
        if (group > 0 && text[at - 1] != separator) return std::nullopt;
        const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Group 0 is the most significant, so "AA:BB:CC:DD:EE:FF" puts 0xAA in a[5] and 0xFF in
        // a[0].
        a[5 - group] = static_cast<uint8_t>(high << 4 | low);
    }
    return a;
}

} // namespace

std::string AddressText(const TBFAddress& a, bool parenthesised) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%s%02X:%02X:%02X:%02X:%02X:%02X%s", parenthesised ? "(" : "",
                  a[5], a[4], a[3], a[2], a[1], a[0], parenthesised ? ")" : "");
    return buf;
}

std::optional<TBFAddress> ParseAddressText(std::string_view text) {
    // 19 is the 17-character text plus both parentheses; a lone parenthesis is kept and then fails
    // the length check.
    if (text.size() == 19 && text.front() == '(' && text.back() == ')') text = text.substr(1, 17);
    return ParseGroups(text, ':');
}

std::optional<TBFAddress> AddressOfDevicePath(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // 21 is "dev_" plus the 17-character address.
    if (last.size() != 21 || last.substr(0, 4) != "dev_") return std::nullopt;
    return ParseGroups(last.substr(4), '_');
}

} // namespace tumoli::bluez
