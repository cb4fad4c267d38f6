/*
 * Answers AT command lines like the phone model chosen, comparing case-insensitively and saying
 * which reply is followed by OBEX.
 */
#include "phone_at.h"

#include <algorithm>
#include <cctype>

namespace tumoli::phone {
namespace {

const char* const kOk = "\r\nOK\r\n";
const char* const kError = "\r\nERROR\r\n";

// The command that switches each model to OBEX; a phone of no known model
// speaks OBEX after ATZ.
std::string SwitchCommand(Model model) {
    switch (model) {
    case Model::None:
        return "ATZ";
    case Model::Siemens:
        return "AT^SQWE=3";
    case Model::SonyEricsson:
        return "AT+CPROT=0";
    case Model::Motorola:
        return "AT+MODE=22";
    }
    // Reached only for a value outside the enum.
    return "ATZ";
}

} // namespace

bool ParseModel(const std::string& text, Model& model) {
    if (text == "none")
        model = Model::None;
    else if (text == "siemens")
        model = Model::Siemens;
    else if (text == "sonyericsson")
        model = Model::SonyEricsson;
    else if (text == "motorola")
        model = Model::Motorola;
    else
        return false;
    return true;
}

ATAnswer AnswerAT(Model model, const std::string& line, bool fail) {
    std::string command = line;
    std::transform(command.begin(), command.end(), command.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Upper-casing makes "at^sqwe=3" match the Siemens switch. For Model::None, ATZ is the switch,
    // so it starts OBEX before the generic ATZ branch below is reached.
    const bool switches = command == SwitchCommand(model);
    if (switches && fail) return {kError, false};
    // SonyEricsson answers its switch with CONNECT, the other models with OK.
    if (switches) return {model == Model::SonyEricsson ? "\r\nCONNECT\r\n" : kOk, true};
    if (command == "ATZ" || command == "AT" || command == "ATE0" || command == "ATE1")
        return {kOk, false};
    return {kError, false};
}

} // namespace tumoli::phone
