#pragma once
// Resolving a reference (a redirect target) against the address it came
// from, by the rules of RFC 3986 section 5.2.

#include <string>
#include <string_view>

namespace tumoli::download {

// True when the text starts with a scheme: a letter, then letters, digits,
// "+", "-" or ".", then ":".
bool HasScheme(std::string_view text);

// The target address of `reference` seen from the absolute address `base`.
std::string ResolveReference(std::string_view base, std::string_view reference);

// RFC 3986 5.2.4: "." and ".." segments removed from a path.
std::string RemoveDotSegments(std::string_view path);

} // namespace tumoli::download
