#pragma once
// The stacks' result codes turned into the layer's messages.

#include <cstdint>
#include <optional>
#include <string>

namespace tumoli::bluetooth {

// The text of a BlueSoleil result code; a code without a text (outside
// 0..11) gives "BlueSoleil error <code>." rather than reading past the table.
std::string BlueSoleilErrorText(uint32_t code);
// Raises the code's text unless it is 1 (success).
void CheckBlueSoleilResult(uint32_t code);

// The table text of a Toshiba status code, if it has one.
std::optional<std::string> ToshibaErrorText(int32_t code);
// A negative status is a failure: raises "TOSHIBA ERROR: <code>" followed by
// CR LF and the table text when the table has one. Zero and positive codes
// pass.
void CheckToshibaResult(int32_t code);

} // namespace tumoli::bluetooth
