/*
 * Runs the FTP control conversation of one download, one reply at a time. OnReply reads each reply
 * in the light of step_, may move to a new step through SetStep, and chooses at most one command,
 * sent after the reply is shown. The order is login, a REST 100 probe of resume, REST 0, MDTM,
 * TYPE I, SIZE, a data connection by PASV, EPSV or PORT, REST with the offset, RETR, then the
 * transfer. It reads and updates the shared FtpTransfer (Path, TotalLength, Last_Modified,
 * RangeStart), and it leaves sockets, files and events to the host. A host call may end the
 * session, so StillRunning is checked before anything further is done.
 */
#include "download/engine/ftp_dialogue.h"

#include "download/engine/engine_errors.h"
#include "download/engine/ftp_reply.h"
#include "download/engine/message_texts.h"

#include <charconv>

namespace tumoli::download {

std::string_view FtpDialogue::StepName(Step step) {
    switch (step) {
    case Greeting:
        return "Greeting";
    case User:
        return "User";
    case Pass:
        return "Pass";
    case RestProbe:
        return "RestProbe";
    case ProbeType:
        return "ProbeType";
    case RestZero:
        return "RestZero";
    case Mdtm:
        return "Mdtm";
    case Type:
        return "Type";
    case Size:
        return "Size";
    case Pasv:
        return "Pasv";
    case RestOffset:
        return "RestOffset";
    case Retr:
        return "Retr";
    case Transfer:
        return "Transfer";
    case Port:
        return "Port";
    case Misfit:
        return "Misfit";
    }
    return "?";
}

void FtpDialogue::SetStep(Step next) {
    // The trace receives the old step's name and the new one's before step_ changes.
    if (Trace) Trace("ftp", StepName(step_), StepName(next));
    step_ = next;
}

void FtpDialogue::Unexpected(const std::string& reply) {
    // The number comes from the raw reply's leading digits; trailing CR and LF are cut only from
    // the text shown with the error.
    std::string text = reply;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    host_.RaiseError(ReplyNumber(reply), text);
}

std::string FtpDialogue::SetUpDataConnection() {
    // In passive mode the step becomes Pasv whichever of PASV or EPSV is sent; in PORT mode the
    // host opens the listener and builds the command itself.
    if (!t_.PortMode) {
        SetStep(Pasv);
        return t_.Extended ? "EPSV" : "PASV";
    }
    SetStep(Port);
    return host_.ListenForData();
}

std::string FtpDialogue::AfterSize() {
    // Only what the server gave can be compared; a date is "FTP " + digits.
    const bool otherLength =
        t_.KnownLength >= 0 && t_.TotalLength >= 0 && t_.TotalLength != t_.KnownLength;
    // rfind at position 0 is a starts-with test. A length is compared only when both are known:
    // with KnownLength 1000, a SIZE of 2000 and RangeStart 500, the transfer goes to Misfit.
    const bool dated = t_.KnownDate.rfind("FTP ", 0) == 0 && t_.Last_Modified.rfind("FTP ", 0) == 0;
    if (t_.RangeStart > 0 && (otherLength || (dated && t_.Last_Modified != t_.KnownDate))) {
        // REST would splice the new file onto the old one's bytes.
        SetStep(Misfit);
        host_.ResumeMisfit();
        // An empty command means nothing is sent after this reply.
        return {};
    }
    return SetUpDataConnection();
}

std::string FtpDialogue::RestOrRetr() {
    // When there is no offset the step passes through RestOffset straight to Retr, so a trace
    // shows both changes and RETR goes out at once.
    SetStep(RestOffset);
    if (t_.RangeStart > 0) return "REST " + std::to_string(t_.RangeStart);
    SetStep(Retr);
    return "RETR " + t_.Path;
}

void FtpDialogue::OnReply(const std::string& reply) {
    // ReplyCode reads the final line of a multi-line reply, and gives 0 for a line without a code
    // or one ending in "-".
    const int code = ReplyCode(reply);
    std::string note;    // appended to the reply shown
    std::string command; // sent after the reply is shown
    auto text = [this](Text row) { return MessageText(t_.Language, row); };

    switch (step_) {
    case Greeting:
        if (code == 220) {
            SetStep(User);
            command = "USER " + t_.User;
        } else if (ReplyNumber(reply) > 0) {
            Unexpected(reply);
        }
        break;
    case User:
        if (code == 331) {
            SetStep(Pass);
            command = "PASS " + t_.Password;
        } else {
            Unexpected(reply);
        }
        break;
    case Pass:
    case ProbeType:
        if (step_ == ProbeType || code == 230) {
            if (step_ == Pass) note = text(Text::FtpLoggedIn);
            SetStep(RestProbe);
            command = "REST 100";
        } else {
            Unexpected(reply);
        }
        break;
    case RestProbe:
        if (code == 350) {
            resumeSupported_ = true;
            note = text(Text::FtpSiteCanResume);
            SetStep(RestZero);
            command = "REST 0";
        } else if (!typeSent_) {
            typeSent_ = true;
            SetStep(ProbeType);
            command = "TYPE I";
        } else {
            // The error is raised only when an offset was asked for; if the session survives it,
            // the dialogue goes on with REST 0.
            if (t_.RangeStart > 0)
                host_.RaiseError(kErrCannotResume, text(TextOf(kErrCannotResume)));
            note = text(Text::FtpSiteCannotResume);
            resumeSupported_ = false;
            SetStep(RestZero);
            command = "REST 0";
        }
        break;
    case RestZero:
        // The reply to REST 0 is not checked; it clears the probe's offset of 100 before the file
        // is asked for.
        SetStep(Mdtm);
        command = "MDTM " + t_.Path;
        break;
    case Mdtm:
        if (code == 213) {
            // "213 YYYYMMDDhhmmss" keeps what follows the code and its blank, and is stored with
            // "FTP " in front, the form AfterSize compares and HttpDateToText reads.
            std::string stamp = reply.size() > 4 ? reply.substr(4) : std::string();
            while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == '\r'))
                stamp.pop_back();
            t_.Last_Modified = "FTP " + stamp;
        }
        SetStep(Type);
        if (!typeSent_) {
            typeSent_ = true;
            command = "TYPE I";
            break;
        }
        [[fallthrough]]; // TYPE I went out already: on to SIZE at once
    case Type:
        SetStep(Size);
        command = "SIZE " + t_.Path;
        break;
    case Size:
        if (code == 213) {
            std::string_view digits = reply.size() > 4 ? std::string_view(reply).substr(4) : "";
            int64_t n = 0;
            // from_chars stops at the first non-digit, so the trailing "\r\n" does no harm; a
            // failed or negative parse leaves TotalLength as it was.
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (r.ec == std::errc() && n >= 0) t_.TotalLength = n;
            command = AfterSize();
        } else if (code == 550 && !t_.Path.empty() && t_.Path.front() == '/') {
            t_.Path.erase(0, 1);
            command = "SIZE " + t_.Path;
        } else {
            command = AfterSize();
        }
        break;
    case Pasv:
        if (code == 227 && !t_.Extended) {
            if (const auto passive = ParsePassiveReply(reply)) {
                // RestOrRetr sets the step before the data connection is made, but its command is
                // sent only after the reply is shown, at the end of OnReply.
                command = RestOrRetr();
                host_.ConnectData(passive->Address, passive->Port);
            } else {
                Unexpected(reply);
            }
        } else if (code == 229 && t_.Extended) {
            if (const auto port = ParseExtendedPassiveReply(reply)) {
                command = RestOrRetr();
                // The empty address leaves the host to use the control connection's address.
                host_.ConnectData("", *port);
            } else {
                Unexpected(reply);
            }
        } else {
            Unexpected(reply);
        }
        break;
    case Port:
        if (code == 200)
            command = RestOrRetr();
        else
            Unexpected(reply);
        break;
    case RestOffset:
        // Without the restart RETR sends the file from its first byte:
        // written at the offset it would corrupt the file.
        if (code != 350) host_.RestartFile();
        // RestartFile may end the session, and then the reply is not even shown.
        if (!host_.StillRunning()) return;
        SetStep(Retr);
        command = "RETR " + t_.Path;
        break;
    case Retr:
        if (code == 150 || code == 125) {
            // A 150 reply such as "(4096 bytes)" fills in the length only when SIZE gave none or
            // gave 0.
            if (t_.TotalLength < 1) {
                if (const auto n = ParseOpeningLength(reply)) t_.TotalLength = *n;
            }
            note = text(Text::StartOfData);
            SetStep(Transfer);
        } else {
            Unexpected(reply);
        }
        break;
    case Misfit:
        break; // the owner stops this download
    case Transfer:
        // Completion is only recorded here; the owner reads it through TransferComplete.
        if (code == 226 || code == 250) {
            transferComplete_ = true;
        } else if (code == 426) {
            host_.CloseData();
            if (resumeSupported_) {
                // The restart offset becomes the bytes received so far, and a new data connection
                // leads through RestOrRetr to "REST <Position>".
                t_.RangeStart = t_.Position;
                command = SetUpDataConnection();
            } else {
                std::string shown = reply;
                while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
                    shown.pop_back();
                host_.RaiseError(kFtpTransferAborted, shown);
            }
        }
        break;
    }
    // The host calls above may have stopped or replaced the session, so nothing more is shown or
    // sent.
    if (!host_.StillRunning()) return;

    std::string shown = reply;
    // Only one final CRLF is cut, so the note follows the reply's last line; a reply ending in a
    // bare LF keeps it.
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0)
        shown.resize(shown.size() - 2);
    host_.ShowReply(shown + note);
    // ShowReply's event handler may itself stop the session, so StillRunning is checked again
    // before the command goes out.
    if (!command.empty() && host_.StillRunning()) host_.SendCommand(command);
}

} // namespace tumoli::download
