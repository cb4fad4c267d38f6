#pragma once
// The AT dialogue of a phone on a serial cable, per model: what it answers to
// each command line, and after which command it speaks OBEX. Pure; the
// session does the reading and writing.

#include <string>

namespace tumoli::phone {

enum class Model { None, Siemens, SonyEricsson, Motorola };

// "none", "siemens", "sonyericsson", "motorola"; false for another text.
bool ParseModel(const std::string& text, Model& model);

struct ATAnswer {
    std::string Reply;       // the bytes to send back
    bool StartsObex = false; // OBEX follows this reply
};

// The answer to one command line (without its "\r"). `fail` answers the
// model's OBEX switch command with ERROR.
ATAnswer AnswerAT(Model model, const std::string& line, bool fail);

} // namespace tumoli::phone
