#pragma once
// How long a download task waits before it restarts after a recoverable
// error: a server that is busy for a moment, or a link that drops now and
// then, gets time to recover instead of all restarts in a fraction of a
// second. Pure rules, no clock.

#include <cstdint>
#include <optional>

namespace tumoli::download {

struct RestartWaits {
    int FirstMs = 1000;          // before the first restart; doubled for each next one
    int MaxMs = 30000;           // the doubling stops here
    int RetryAfterMaxMs = 60000; // a server's Retry-After is followed up to this
};

// The wait before restart number `restart` (1 for the first) after error
// `errorId`: FirstMs, 2 x FirstMs, 4 x FirstMs ... up to MaxMs, or the
// server's Retry-After (seconds, up to RetryAfterMaxMs) after a 500 or 503
// when it asks for longer; a server's "0" never makes the restarts run
// back to back. Two restart at once: a part that did not fit the file (the
// server answered, the file starts again), and a connection that ended
// early or was reset after the file grew (`fileGrew`: the link worked).
int RestartDelayMs(int errorId, int restart, std::optional<int64_t> retryAfterSeconds,
                   bool fileGrew, const RestartWaits& waits);

} // namespace tumoli::download
