/*
 * Works out the pause before a download task restarts, from the error, the restart number and any
 * Retry-After, using only the limits in RestartWaits.
 */
#include "download/tasks/restart_policy.h"

#include "download/engine/engine_errors.h"
#include "platform/socket_errors.h"

#include <algorithm>

namespace tumoli::download {

int RestartDelayMs(int errorId, int restart, std::optional<int64_t> retryAfterSeconds,
                   bool fileGrew, const RestartWaits& waits) {
    if (errorId == kErrResumeMismatch) return 0;
    const bool earlyEnd = errorId == kErrConnectionLost || errorId == platform::WSAECONNRESET;
    if (earlyEnd && fileGrew) return 0;
    int64_t ms = std::max(0, waits.FirstMs);
    // Doubles restart-1 times and stops once MaxMs is reached: with 1000 and 30000, restart 6
    // gives 32000, which is cut to 30000 below.
    for (int i = 1; i < restart && ms < waits.MaxMs; ++i)
        ms *= 2;
    ms = std::min<int64_t>(ms, std::max(0, waits.MaxMs));
    if (retryAfterSeconds && (errorId == 500 || errorId == 503)) {
        const int64_t cap = std::max(0, waits.RetryAfterMaxMs);
        // Compared in seconds first: the number may be far too large for ms.
        const int64_t asked = std::max<int64_t>(*retryAfterSeconds, 0);
        // Retry-After only ever lengthens the wait: with a 60000 cap, a server's 90 becomes 60000,
        // and its 0 leaves the doubled wait as it is.
        ms = std::max(ms, asked > cap / 1000 ? cap : asked * 1000);
    }
    return static_cast<int>(ms);
}

} // namespace tumoli::download
