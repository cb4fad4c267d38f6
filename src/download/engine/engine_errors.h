#pragma once
// The numbers a download's error event carries (OnError, ErrID). The engine,
// the servers and the sockets share one number space, laid out so that the
// ranges below do not overlap and the task worker can decide from a number
// what to retry. A server is not bound by the layout: its status text is read
// as a number whatever it holds, so a broken server can raise any number
// (at worst a few bounded retries).
//
//   0                 an answer without a number: an HTTP status line with
//                     no code, an FTP reply that starts with no digits
//   1 .. 11           the engine's own, below, each with its text
//   100 .. 599        an HTTP status code with its reason phrase, or an FTP
//                     reply code with the reply (426 is raised by the engine
//                     itself when a transfer is aborted on a server that
//                     cannot resume)
//   10004 .. 10065    socket errors with the system's text
//   11001 .. 11004    name resolution failures (both in platform/socket_errors.h)
//
// Subsystems with errors of their own keep them out of these ranges (the
// OBEX client, for one, numbers its local errors above 0xFF beside the
// response codes).

#include "download/engine/message_texts.h"

#include <cstdint>

namespace tumoli::download {

// An answer that carried no number of its own.
inline constexpr int32_t kErrUnnumberedAnswer = 0;

enum EngineError : int32_t {
    kErrInvalidUrl = 1,       // scheme not fetched, or the address cannot be split
    kErrCannotResume = 2,     // a resume offset on an FTP server that refuses REST
    kErrTimedOut = 3,         // no activity for TimerOut ms; raised by the component
    kErrWriteFailed = 4,      // the local file refused a write, also after one reopen
    kErrTooManyRedirects = 5, // more than kMaxRedirects redirects in a row
    // The connection ended before the file was whole: a known length not
    // reached, a chunked body without its last chunk, an FTP transfer
    // without its "226", a secure stream cut without close_notify.
    kErrConnectionLost = 6,
    // https: no secure channel. Each names the server; the first adds the
    // library's reason, the certificate errors say what was wrong with it.
    kErrSecureFailed = 7,  // the handshake or the channel failed
    kErrCertUntrusted = 8, // the chain does not end at a trusted authority
    kErrCertWrongHost = 9, // the certificate is for other hosts
    kErrCertExpired = 10,  // outside its validity period
    // A resumed request was answered with a part that does not continue the
    // file on disk (another range, another total, another version): the
    // file was emptied, and the download must start again from 0.
    kErrResumeMismatch = 11,
};

// The FTP reply code the engine raises itself for an aborted transfer.
inline constexpr int32_t kFtpTransferAborted = 426;

// The text that goes with each of the engine's own numbers.
constexpr Text TextOf(EngineError e) {
    switch (e) {
    case kErrInvalidUrl:
        return Text::InvalidUrl;
    case kErrCannotResume:
        return Text::FtpCannotResume;
    case kErrTimedOut:
        return Text::TimeOut;
    case kErrWriteFailed:
        return Text::WriteFailed;
    case kErrTooManyRedirects:
        return Text::TooManyRedirects;
    case kErrConnectionLost:
        return Text::ConnectionLost;
    case kErrSecureFailed:
        return Text::SecureFailed;
    case kErrCertUntrusted:
        return Text::CertUntrusted;
    case kErrCertWrongHost:
        return Text::CertWrongHost;
    case kErrCertExpired:
        return Text::CertExpired;
    case kErrResumeMismatch:
        break;
    }
    return Text::ResumeMismatch;
}

// The text of an engine error; `args` fills in the server (s) and the
// reason (e) where the text names them.
inline std::string EngineErrorText(int language, EngineError e, const TextArgs& args = {}) {
    return MessageText(language, TextOf(e), args);
}

} // namespace tumoli::download
