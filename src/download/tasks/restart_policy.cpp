#include "download/tasks/restart_policy.h"

#include "download/engine/engine_errors.h"

#include <algorithm>

namespace tumoli::download {

int RestartDelayMs(int errorId, int restart, std::optional<int64_t> retryAfterSeconds,
                   const RestartWaits& waits) {
    if (errorId == kErrConnectionLost || errorId == kErrResumeMismatch) return 0;
    if (retryAfterSeconds && (errorId == 500 || errorId == 503)) {
        const int cap = std::max(0, waits.RetryAfterMaxMs);
        // Compared in seconds first: the number may be far too large for ms.
        return *retryAfterSeconds > cap / 1000 ? cap : static_cast<int>(*retryAfterSeconds * 1000);
    }
    int64_t ms = std::max(0, waits.FirstMs);
    for (int i = 1; i < restart && ms < waits.MaxMs; ++i)
        ms *= 2;
    return static_cast<int>(std::min<int64_t>(ms, std::max(0, waits.MaxMs)));
}

} // namespace tumoli::download
