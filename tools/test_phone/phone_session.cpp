/*
 * Plays a phone on a file descriptor: first the AT dialogue, then an OpenOBEX server session that
 * stores each PUT in the inbox through InboxObject and reports events as lines on stdout. OnEvent
 * gets the Session from the handle's user data and updates it; RunObexSession checks its flags
 * after each batch of input and ends the session on a drop, a stall, a disconnect or a link error.
 * PhoneOptions decide refusals, drops and stalls.
 */
#include "phone_session.h"

#include "bluetooth/stack/name_text.h"
#include "phone_inbox.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <openobex/obex.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tumoli::phone {
namespace {

// Keeps lines written by Say on different threads from mixing.
std::mutex sayMutex;

// Retries on EINTR and waits up to 1 s for room on EAGAIN; any other error or a zero-length write
// returns false.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Per-session state: OnEvent writes it and the session loop reads the flags. `options` is a
// reference, so the PhoneOptions must outlive it.
struct Session {
    explicit Session(const PhoneOptions& o) : options(o) {}
    const PhoneOptions& options;
    std::unique_ptr<InboxObject> object;
    std::string name;
    int64_t bodyBytes = 0;
    int bodyPackets = 0;
    bool refused = false;
    bool drop = false;
    bool stall = false;
    bool disconnected = false;
    bool broken = false;
};

std::string NameFromHeader(const uint8_t* bytes, uint32_t size) {
    std::u16string units;
    // The name header is big-endian UTF-16 ending in a zero unit: bytes 00 41 00 62 00 00 give
    // "Ab". An odd trailing byte is ignored.
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return bluetooth::Utf16Text(units);
}

void Refuse(obex_t* handle, obex_object_t* object, Session& s, int code) {
    // The same code is set as both the continue and the final response.
    OBEX_ObjectSetRsp(object, static_cast<uint8_t>(code), static_cast<uint8_t>(code));
    if (!s.options.RefuseText.empty()) {
        const std::u16string text = bluetooth::Utf8ToUtf16(s.options.RefuseText);
        std::string bytes;
        for (const char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit >> 8));
            bytes.push_back(static_cast<char>(unit));
        }
        // The description header carries big-endian UTF-16 text ending in a two-byte zero.
        bytes.append(2, '\0');
        obex_headerdata_t value;
        value.bs = reinterpret_cast<const uint8_t*>(bytes.data());
        OBEX_ObjectAddHeader(handle, object, OBEX_HDR_DESCRIPTION, value,
                             static_cast<uint32_t>(bytes.size()), 0);
    }
    s.refused = true;
    // Dropping the object deletes its part file.
    s.object.reset();
    Say("refused " + s.name);
}

void OnEvent(obex_t* handle, obex_object_t* object, int, int event, int command, int) {
    Session& s = *static_cast<Session*>(OBEX_GetUserData(handle));
    switch (event) {
    case OBEX_EV_REQHINT:
        if (command == OBEX_CMD_PUT) {
            // A new PUT resets the per-object state; the null stream call switches the library to
            // streaming, so the body arrives through STREAMAVAIL events.
            s.object.reset();
            s.name.clear();
            s.bodyBytes = 0;
            s.bodyPackets = 0;
            s.refused = false;
            OBEX_ObjectReadStream(handle, object, nullptr); // receive the body as it comes
        }
        if (command == OBEX_CMD_CONNECT || command == OBEX_CMD_DISCONNECT ||
            command == OBEX_CMD_PUT)
            OBEX_ObjectSetRsp(object, OBEX_RSP_CONTINUE, OBEX_RSP_SUCCESS);
        else
            OBEX_ObjectSetRsp(object, OBEX_RSP_NOT_IMPLEMENTED, OBEX_RSP_NOT_IMPLEMENTED);
        break;
    case OBEX_EV_REQCHECK:
        if (command != OBEX_CMD_PUT) break;
        {
            uint8_t id = 0;
            obex_headerdata_t value;
            uint32_t size = 0;
            // The last name header wins.
            while (OBEX_ObjectGetNextHeader(handle, object, &id, &value, &size) > 0)
                if (id == OBEX_HDR_NAME) s.name = NameFromHeader(value.bs, size);
        }
        // A non-zero RefuseFirst refuses every PUT with that code; a matching RefuseName uses the
        // code written here.
        if (s.options.RefuseFirst != 0 ||
            (!s.options.RefuseName.empty() && s.name == s.options.RefuseName)) {
            Refuse(handle, object, s, s.options.RefuseFirst != 0 ? s.options.RefuseFirst : 0x43);
            break;
        }
        s.object = std::make_unique<InboxObject>(s.options.Inbox, s.name);
        break;
    case OBEX_EV_STREAMAVAIL: {
        const uint8_t* data = nullptr;
        const int n = OBEX_ObjectReadStream(handle, object, &data);
        if (n <= 0 || s.refused) break;
        // Body packets count from 1: RefuseBody 2 writes the first packet and refuses at the
        // second, while 0 never matches.
        if (++s.bodyPackets == s.options.RefuseBody) {
            Refuse(handle, object, s, s.options.RefuseBodyCode);
            break;
        }
        // Covers a body that arrives before any object was made.
        if (!s.object) s.object = std::make_unique<InboxObject>(s.options.Inbox, s.name);
        s.object->Write(data, static_cast<size_t>(n));
        s.bodyBytes += n;
        // A limit of -1 is off and 0 trips at the first packet; the flags act only when
        // RunObexSession checks them after input is handled.
        if (s.options.DropAfter >= 0 && s.bodyBytes >= s.options.DropAfter) s.drop = true;
        if (s.options.StallAfter >= 0 && s.bodyBytes >= s.options.StallAfter) s.stall = true;
        break;
    }
    case OBEX_EV_REQ:
        if (command == OBEX_CMD_PUT && !s.refused) {
            // A PUT with no body still yields an empty file.
            if (!s.object) s.object = std::make_unique<InboxObject>(s.options.Inbox, s.name);
            const uint64_t size = s.object->Received();
            const std::string stored = s.object->Name();
            if (s.object->Finish())
                Say("received " + stored + " " + std::to_string(size));
            else
                OBEX_ObjectSetRsp(object, OBEX_RSP_DATABASE_FULL, OBEX_RSP_DATABASE_FULL);
            s.object.reset();
        }
        break;
    case OBEX_EV_REQDONE:
        if (command == OBEX_CMD_DISCONNECT) s.disconnected = true;
        break;
    case OBEX_EV_ABORT:
        // Reports only when a PUT had begun.
        if (s.object || !s.name.empty()) Say("aborted " + s.name);
        s.object.reset();
        break;
    case OBEX_EV_LINKERR:
    case OBEX_EV_PARSEERR:
        s.broken = true;
        break;
    default:
        break;
    }
}

} // namespace

void Say(const std::string& line) {
    std::lock_guard lock(sayMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Reads one byte at a time, echoing when Echo is set. LF is ignored and CR ends a line, which is
// capped at 256 characters with the rest dropped. Returns true once the switch command is
// accepted, and false at end of file or on a read error.
bool RunATDialogue(int fd, const PhoneOptions& options) {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        if (options.Echo) WriteAll(fd, &c, 1);
        if (c == '\n') continue;
        if (c != '\r') {
            if (line.size() < 256) line.push_back(c);
            continue;
        }
        const ATAnswer answer = AnswerAT(options.PhoneModel, line, options.ATFail);
        Say("at " + line);
        line.clear();
        // Bytewise mode sends each reply byte with a 2 ms gap.
        if (options.ATBytewise) {
            for (const char b : answer.Reply) {
                WriteAll(fd, &b, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        } else {
            WriteAll(fd, answer.Reply.data(), answer.Reply.size());
        }
        if (answer.StartsObex) return true;
    }
}

SessionEnd RunObexSession(int fd, const PhoneOptions& options) {
    Session s(options);
    obex_t* handle = OBEX_Init(OBEX_TRANS_FD, OnEvent, 0);
    // A failed init counts as closed.
    if (!handle) return SessionEnd::Closed;
    OBEX_SetUserData(handle, &s);
    // The library keeps its own descriptor of the link; the link itself
    // stays the caller's.
    const int own = ::dup(fd);
    FdOBEX_TransportSetup(handle, own, own, 0);
    OBEX_SetTransportMTU(handle, options.Mtu, OBEX_MAXIMUM_MTU);
    SessionEnd end = SessionEnd::Closed;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // With no time-out this waits until input arrives; a poll error other than EINTR still
        // goes on to HandleInput.
        if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
        // A time-out or error from the library, or a link or parse error, ends the loop as closed.
        if (OBEX_HandleInput(handle, 1) <= 0 || s.broken) break;
        if (s.drop) {
            Say("dropped " + s.name);
            end = SessionEnd::Dropped;
            break;
        }
        if (s.stall) {
            Say("stalled " + s.name);
            end = SessionEnd::Stalled;
            break;
        }
        if (s.disconnected) {
            end = SessionEnd::Disconnected;
            break;
        }
    }
    // Resetting first deletes any unfinished part file.
    s.object.reset();
    OBEX_Cleanup(handle);
    ::close(own); // the library leaves it open
    // Dropped and stalled sessions also print "closed".
    Say(end == SessionEnd::Disconnected ? "disconnected" : "closed");
    return end;
}

} // namespace tumoli::phone
