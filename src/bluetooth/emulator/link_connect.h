#pragma once
// The real connection behind an emulated RFCOMM link: a stream socket to
// the link's target (the phone's OBEX server), made without delay,
// blocking, close-on-exec, and for TCP with TCP_NODELAY so that every
// packet is forwarded at once.

#include "bluetooth/emulator/world.h"

namespace tumoli::emulator {

// The connected socket, or -1 with errno set (ECONNREFUSED when nobody
// listens there, ETIMEDOUT when the target does not take the connection
// within a few seconds).
int ConnectLinkTarget(const LinkTarget& target);

// Connects a link as the world describes it, after waiting its connect
// time when wait is true (a blocking stack call takes that long): the
// connected socket, or -1 with errno ECONNREFUSED when the phone refuses
// (a refuse fault, or a link that leads nowhere) or the target's own error.
int OpenLink(const Link& link, bool wait);

// Switches a descriptor to non-blocking; false when that fails.
bool SetNonBlocking(int fd);

} // namespace tumoli::emulator
