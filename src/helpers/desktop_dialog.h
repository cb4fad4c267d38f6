#pragma once
// How our small helper programs speak to the user without a toolkit of
// their own: zenity on a desktop, else a line on the terminal. Texts are
// always shown as plain text, never as markup.

#include <string>

namespace tumoli::helpers {

enum class Reply { Yes, No, NoOneToAsk };

// A yes/no question. NoOneToAsk when there is neither a desktop dialog nor a
// terminal to answer on (the text is then written to standard error).
Reply AskYesNo(const std::string& title, const std::string& text);

// A message with an OK button; also written to standard output, so a run
// from a terminal shows it too.
void Tell(const std::string& title, const std::string& text, bool warning);

// The folder of the running program file, without a final "/".
std::string OwnFolder();

} // namespace tumoli::helpers
