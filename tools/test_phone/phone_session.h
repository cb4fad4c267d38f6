#pragma once
// One connection of the test phone: the AT dialogue of a cable phone when it
// has one, then OBEX through libopenobex (the real OBEX library), storing
// pushed objects in the inbox, and playing the faults it was asked for.

#include "phone_at.h"

#include <cstdint>
#include <string>

namespace tumoli::phone {

struct PhoneOptions {
    std::string Inbox = ".";
    uint16_t Mtu = 1024; // the largest packet the phone accepts (255..65535)
    Model PhoneModel = Model::None;
    bool Echo = false;         // AT commands are echoed back
    bool ATBytewise = false;   // AT replies leave one byte at a time
    bool ATFail = false;       // the OBEX switch command gets ERROR
    int RefuseFirst = 0;       // response code for every object's first packet
    std::string RefuseText;    // description sent with a refusal
    std::string RefuseName;    // refuse objects of this name at their first packet
    int RefuseBody = 0;        // refuse at this body packet (1 = the first)
    int RefuseBodyCode = 0x43; // with this code (Forbidden)
    int64_t DropAfter = -1;    // close the link once this many body bytes arrived
    int64_t StallAfter = -1;   // stop answering once this many body bytes arrived
};

// Writes one line to standard output at a time, from any thread.
void Say(const std::string& line);

enum class SessionEnd {
    Closed,       // the other side closed the link or sent something unreadable
    Disconnected, // OBEX DISCONNECT
    Dropped,      // a drop fault: the caller closes the link now
    Stalled,      // a stall fault: the caller keeps the link and stops answering
};

// The AT dialogue on a cable link; true once the phone switched to OBEX.
bool RunATDialogue(int fd, const PhoneOptions& options);

// OBEX until the link closes, DISCONNECT, or a fault.
SessionEnd RunObexSession(int fd, const PhoneOptions& options);

} // namespace tumoli::phone
