#pragma once
// The FTP control dialogue of one download: which command follows which
// reply. It owns the step and changes it in one place (SetStep); sockets,
// files and events belong to the host.

#include "download/engine/state_trace.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::download {

// Session fields the dialogue reads and writes.
struct FtpTransfer {
    std::string User = "anonymous";
    std::string Password;
    std::string Path = "/";
    int64_t RangeStart = 0;
    int64_t TotalLength = -1;
    int64_t Position = 0;
    std::string Last_Modified;
    // What the bytes on disk came from, for a resumed transfer: the length
    // and the "FTP " date the transfer that started the file was given (-1
    // and "" when unknown).
    int64_t KnownLength = -1;
    std::string KnownDate;
    bool PortMode = false;
    // The control connection runs over IPv6: EPSV and EPRT take the place of
    // PASV and PORT, which can only name IPv4 addresses.
    bool Extended = false;
    int Language = 0;
};

class FtpDialogueHost {
public:
    virtual ~FtpDialogueHost() = default;
    virtual void ShowReply(const std::string& text) = 0;      // status, MsgType 2
    virtual void SendCommand(const std::string& command) = 0; // sends it, then status MsgType 1
    virtual void RaiseError(int number, const std::string& text) = 0;
    virtual void ConnectData(const std::string& address, uint16_t port) = 0;
    // Opens the PORT listener and returns the PORT command for it.
    virtual std::string ListenForData() = 0;
    virtual void CloseData() = 0;
    // The server refused the restart offset: the file starts again at 0.
    virtual void RestartFile() = 0;
    // The server's file is not the one the bytes on disk came from: the file
    // is emptied and the owner must start the download again from 0.
    virtual void ResumeMisfit() = 0;
    // False once an event handler stopped or replaced the session.
    virtual bool StillRunning() const = 0;
};

class FtpDialogue {
public:
    // What each step waits for, and where it goes next.
    enum Step : int32_t {
        Greeting = 0,    // server greeting 220 → USER
        User = 1,        // 331 → PASS
        Pass = 2,        // 230 → REST 100
        RestProbe = 3,   // 350: resume works → REST 0; else TYPE I once, then REST 0
        ProbeType = 13,  // reply to TYPE I sent while probing → REST 100 again
        RestZero = 4,    // any → MDTM
        Mdtm = 5,        // 213 gives the date → TYPE I (once) or SIZE
        Type = 6,        // any → SIZE
        Size = 7,        // 213 gives the length; 550 with "/path" retried as "path" → PASV/PORT
        Pasv = 9,        // 227 (229 to EPSV) → data connection, then REST n or RETR
        RestOffset = 10, // 350 → RETR; a refusal starts the file again at 0 → RETR
        Retr = 11,       // 150/125 → transfer running
        Transfer = 12,   // 226/250 ends it; 426: data reconnects to resume, or error 426
        Port = 14,       // 200 to PORT or EPRT → REST n or RETR
        Misfit = 15,     // a resumed file changed on the server: nothing more is sent
    };

    FtpDialogue(FtpTransfer& transfer, FtpDialogueHost& host) : t_(transfer), host_(host) {}

    void OnReply(const std::string& reply);
    Step CurrentStep() const { return step_; }
    // The step's name as traces show it ("Greeting", "User" ...).
    static std::string_view StepName(Step step);
    // Sees every step change, as ("ftp", from, to), when set.
    StateTrace Trace;
    bool ResumeSupported() const { return resumeSupported_; }
    bool TypeSent() const { return typeSent_; }
    // The server said the transfer ended well ("226" or "250").
    bool TransferComplete() const { return transferComplete_; }

private:
    // The one place the step changes.
    void SetStep(Step next);
    void Unexpected(const std::string& reply);
    // PASV or PORT; returns the command to send.
    std::string SetUpDataConnection();
    std::string RestOrRetr();
    // After SIZE: the data connection, unless a resumed transfer would
    // continue another file than the one on disk.
    std::string AfterSize();

    FtpTransfer& t_;
    FtpDialogueHost& host_;
    Step step_ = Greeting;
    bool typeSent_ = false;
    bool resumeSupported_ = false;
    bool transferComplete_ = false;
};

} // namespace tumoli::download
