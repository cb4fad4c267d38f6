// The HTTP half of a download session: the request, the head, the body.

#include "download/engine/download_session.h"
#include "download/engine/download_url.h"
#include "download/engine/http_request.h"
#include "download/engine/http_response.h"
#include "download/engine/resume_check.h"
#include "download/engine/url_reference.h"
#include "platform/monotonic_clock.h"
#include "platform/number_text.h"
#include "platform/socket_errors.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace tumoli::download {

using namespace platform;

namespace {
// The request, body included, must fit the send buffer of the system.
constexpr size_t kMaxRequest = 200000;

bool IsSuccess(const std::string& code) {
    return code.size() == 3 && code[0] == '2' && code[1] == '0' && code[2] >= '0' && code[2] <= '6';
}

bool IsRedirect(const std::string& code) {
    return code.size() == 3 && code[0] == '3' && code[1] == '0' && code[2] >= '0' && code[2] <= '5';
}

} // namespace

void TkxDownCls::SendHttpRequest() {
    TouchActivity();
    HttpRequestSettings r;
    r.PostBody = s_.PostBody;
    // Through the proxy's tunnel a secure request goes to the server itself.
    r.UseProxy = s_.UseProxy && !useTls_;
    r.UseHttpUser = useHttpUser_;
    r.UseCookie = s_.UseCookie;
    r.UseReferer = s_.UseReferer;
    r.UseProxyUser = s_.UseProxyUser;
    r.SchemePrefix = schemePrefix_;
    r.Server = s_.Server;
    r.Port = static_cast<uint16_t>(s_.Port);
    // A fragment belongs to the page, never to the request.
    r.Path = xfer_.Path.substr(0, xfer_.Path.find('#'));
    r.Host = s_.Host;
    r.Accept = s_.Accept;
    r.Referer = s_.Referer;
    r.User_Agent = s_.User_Agent;
    r.Connection = s_.Connection;
    r.Body = s_.Body;
    r.PostType = s_.PostType;
    r.HttpUserName = s_.HttpUserName;
    r.HttpPassword = s_.HttpPassword;
    r.FtpUserName = s_.FtpUserName;
    r.FtpPassword = s_.FtpPassword;
    r.ProxyUserName = s_.ProxyUserName;
    r.ProxyPassword = s_.ProxyPassword;
    r.RangeStart = xfer_.RangeStart;
    r.IfRange = s_.IfRange;
    // A secure address is asked for as one, so secure-only cookies go along;
    // the path decides which path-scoped cookies do.
    const std::string cookie = (s_.UseCookie && Cookies)
                                   ? Cookies->CookieFor((useTls_ ? "https://" : "http://") +
                                                        HostForUrl(s_.Server) + r.Path)
                                   : std::string();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const HttpRequest request =
        BuildHttpRequest(r, cookie.substr(0, cookie.find('\0')), kDefaultFtpPassword,
                         tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    if (request.Bytes.size() > kMaxRequest) {
        // Cutting it would send a different request than the one asked for.
        // Nothing is sent; the handler decides what comes next.
        (void)Error(WSAEMSGSIZE, SystemErrorText(WSAEMSGSIZE));
        return;
    }
    // The rest of a request the socket cannot take at once goes with the
    // write notification.
    if (SendControl(request.Bytes) == platform::OutgoingBuffer::Status::Failed &&
        !ReportSendFailure())
        return;
    if (control_ == INVALID_SOCKET) return;
    (void)Message(request.Shown, kMsgSent); // the last thing this call does
}

void TkxDownCls::ReadHttpResponse() {
    if (SplicesBody() &&
        ReceiveSpliced(control_, &TkxDownCls::SplicesBody, &TkxDownCls::ProgressAndCompletion))
        return;
    ReceiveBlocks(control_, [this](std::string_view block) {
        HandleHttpBlock(block);
        return true;
    });
}

bool TkxDownCls::SplicesBody() const {
    // Every check of the answer was made at its head; what is left is moving
    // bytes. Past the known length the ordinary path takes over.
    return receive_ == HttpReceive::Body && link_ == Link::Plain && !useFtp_ && !spliceRefused_ &&
           control_ != INVALID_SOCKET && xfer_.TotalLength > xfer_.Position &&
           xfer_.Position >= 0 && file_.Spliceable();
}

std::string_view TkxDownCls::ReceiveName(HttpReceive state) {
    switch (state) {
    case HttpReceive::Head:
        return "Head";
    case HttpReceive::Body:
        return "Body";
    case HttpReceive::ChunkedBody:
        return "ChunkedBody";
    case HttpReceive::Discard:
        return "Discard";
    }
    return "?";
}

void TkxDownCls::SetReceive(HttpReceive next) {
    if (next == receive_) return;
    if (Trace) Trace("http", ReceiveName(receive_), ReceiveName(next));
    receive_ = next;
}

void TkxDownCls::HandleHttpBlock(std::string_view block) {
    switch (receive_) {
    case HttpReceive::Discard:
        return;
    case HttpReceive::Body: {
        // A kept-alive connection may carry more than this answer.
        const std::string_view body = WithinBody(block);
        if (body.empty()) return;
        if (!WriteBody(body)) return;
        (void)ProgressAndCompletion(); // the last thing this block does
        return;
    }
    case HttpReceive::ChunkedBody: {
        if (chunks_.Done()) return;
        const uint64_t g = generation_;
        const auto fed =
            chunks_.Feed(block, [this](std::string_view piece) { return WriteBody(piece); });
        if (!Running(g)) return;
        // After a size line without a number the rest of this block is
        // dropped; the next block is read from a size line again.
        // A part keeps the total its Content-Range named: whether the body
        // reached it is for ProgressAndCompletion to judge.
        if (fed.status == ChunkDecoder::Result::Done && xfer_.TotalLength < 0)
            xfer_.TotalLength = xfer_.Position;
        (void)ProgressAndCompletion(); // the last thing this block does
        return;
    }
    case HttpReceive::Head:
        break;
    }
    // The head may come in pieces: it is gathered until its blank line.
    for (;;) {
        block.remove_prefix(headReader_.Feed(block));
        if (!headReader_.Complete()) return;
        const std::string head = headReader_.Take();
        chunks_ = ChunkDecoder();
        // An interim answer: what follows it is the real head.
        if (ParseStatusLine(head).Code == "100") {
            if (block.empty()) return;
            continue;
        }
        SetReceive(HttpReceive::Discard); // until the head says the body is the file
        // The rest is copied: events raised on the way may pump messages and
        // reuse the receive buffer the block lies in.
        HandleHead(head, std::string(block));
        return;
    }
}

std::string_view TkxDownCls::WithinBody(std::string_view block) const {
    if (bodyEnd_ < 0) return block;
    const int64_t left = std::max<int64_t>(bodyEnd_ - xfer_.Position, 0);
    return block.substr(0, static_cast<size_t>(left));
}

void TkxDownCls::HandleHead(std::string_view head, std::string_view rest) {
    const uint64_t g = generation_;
    const StatusLine status = ParseStatusLine(head);
    const std::string headText = HeadWithoutBlankLine(head);
    const ResponseFields fields = ParseResponseFields(head);
    bodyEnd_ = -1;

    retryAfter_ = fields.RetryAfter;
    // A resumed request: the answer must continue the very file on disk.
    const ResumeDecision resume =
        JudgeResumedAnswer(status.Code, fields, xfer_.RangeStart, s_.KnownLength);
    if (resume.Verdict == ResumeVerdict::StartAgain) {
        // Whatever the part is, it is never written after bytes it may not
        // belong with: the file is emptied and the owner starts it again.
        const bool emptied = EmptyFileForRestart();
        if (!Message(headText, kMsgReceived)) return;
        (void)Error(emptied ? kErrResumeMismatch : kErrWriteFailed);
        return;
    }
    if (resume.Verdict == ResumeVerdict::Whole) {
        // The range asked for starts at the server's end: nothing is missing.
        xfer_.TotalLength = resume.Length;
        if (!Message(headText + "\r\n", kMsgReceived)) return;
        (void)ProgressAndCompletion(); // the last thing this head does
        return;
    }

    bool chunked = fields.Chunked;
    if (IsSuccess(status.Code)) {
        if (status.Code == "200" && xfer_.RangeStart > 0) {
            // The server ignored the range and sends the whole file: writing
            // it at the resume offset would corrupt the file.
            if (!file_.Restart()) {
                (void)Error(kErrWriteFailed); // the head is abandoned either way
                return;
            }
            xfer_.Position = 0;
            xfer_.RangeStart = 0;
        }
        if (chunked) {
            const auto fed =
                chunks_.Feed(rest, [this](std::string_view piece) { return WriteBody(piece); });
            if (!Running(g)) return;
            if (fed.status == ChunkDecoder::Result::Done) {
                xfer_.TotalLength = xfer_.Position;
            } else if (fed.status == ChunkDecoder::Result::NoNumber && chunks_.Sum() == 0) {
                // Announced as chunked, but no chunk size where the body
                // starts: the bytes are taken as they are.
                chunked = false;
                if (!WriteBody(rest)) return;
            }
        } else {
            // Content-Length frames the body; the bytes behind it in the
            // same read belong to whatever the connection carries next. A
            // 204 or 205 has no body at all. A length no file can reach
            // leaves the end where no position gets to.
            if (status.Code == "204" || status.Code == "205")
                bodyEnd_ = xfer_.Position;
            else if (fields.ContentLength && *fields.ContentLength >= 0)
                bodyEnd_ =
                    *fields.ContentLength > std::numeric_limits<int64_t>::max() - xfer_.Position
                        ? std::numeric_limits<int64_t>::max()
                        : xfer_.Position + *fields.ContentLength;
            if (!WriteBody(WithinBody(rest))) return;
        }
    }

    if (status.Code == "200" || status.Code == "206") {
        if (resume.Verdict == ResumeVerdict::Continue)
            xfer_.TotalLength = resume.Length;
        else if (fields.ContentLength && !fields.Chunked)
            xfer_.TotalLength =
                *fields.ContentLength + (xfer_.RangeStart > 0 ? xfer_.RangeStart : 0);
        resumedPart_ = resume.Verdict == ResumeVerdict::Continue && xfer_.RangeStart > 0;
        if (!fields.Filename.empty()) contentFilename_ = fields.Filename;
        xfer_.Last_Modified = fields.LastModified;
        // A part keeps the validator the whole file was asked with.
        if (resume.Verdict != ResumeVerdict::Continue || xfer_.RangeStart == 0)
            validator_ = ResumeValidator(fields);
        SetReceive(chunked ? HttpReceive::ChunkedBody : HttpReceive::Body);
        if (!Message(headText + "\r\n" + Text(Text::StartOfData) + "\r\n", kMsgReceived)) return;
        (void)ProgressAndCompletion(); // the last thing this head does
        return;
    }

    if (IsRedirect(status.Code) && fields.Location) {
        // A relative target is taken from the address it came from.
        std::string target = HasScheme(*fields.Location) ? *fields.Location
                                                         : ResolveReference(url_, *fields.Location);
        url_ = target;
        file_.Close();
        linked_ = false;
        // The old connection is this call's to close, whatever the redirect
        // handler starts in the meantime.
        SOCKET old = control_;
        control_ = INVALID_SOCKET;
        // Quiet from here on; a failure means the socket is gone already.
        (void)SockAsyncSelect(old, window_, SocketMessage, 0);
        xfer_.Position = -1;
        if (Message(headText + "\r\n", kMsgReceived) && Events.OnRedirect) {
            Events.OnRedirect(target);
            url_ = target;
        }
        CloseSocket(old);
        return;
    }

    if (!Message(headText, kMsgReceived)) return;
    xfer_.Position = -1;
    // A status line without a number is reported as unnumbered, with that
    // line. The connection stays open: stopping it is the owner's call.
    const auto number = StrToInt(status.Code);
    (void)Error(number.value_or(kErrUnnumberedAnswer),
                number ? status.Reason : headText.substr(0, headText.find('\r')));
}

bool TkxDownCls::EmptyFileForRestart() {
    SetReceive(HttpReceive::Discard); // nothing more of this answer is written
    const bool emptied = file_.Restart();
    xfer_.Position = -1;
    return emptied;
}

bool TkxDownCls::ProgressAndCompletion() {
    // Judged before the owner hears of the bytes: a part past its range
    // must never look like a whole file.
    if (resumedPart_ && !PartStillFits(xfer_.Position, xfer_.TotalLength,
                                       receive_ == HttpReceive::ChunkedBody && chunks_.Done())) {
        const bool emptied = EmptyFileForRestart();
        return Error(emptied ? kErrResumeMismatch : kErrWriteFailed);
    }
    if (!Progress()) return false;
    // A known length of 0 (an empty file) is complete at once too.
    const bool bodyIsTheFile =
        receive_ == HttpReceive::Body || receive_ == HttpReceive::ChunkedBody;
    const bool known = xfer_.TotalLength > 0 || (xfer_.TotalLength == 0 && bodyIsTheFile);
    if (known && xfer_.Position >= xfer_.TotalLength) return Complete();
    return true;
}

} // namespace tumoli::download
