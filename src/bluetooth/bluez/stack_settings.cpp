/*
 * Reads the inquiry length from the environment; an unset, empty, non-numeric, partly numeric or
 * out-of-range value gives the default.
 */
#include "bluetooth/bluez/stack_settings.h"

#include <cstdlib>
#include <string>

namespace tumoli::bluez {

int InquiryMs() {
    constexpr int kDefault = 10240, kMost = 120000;
    const char* env = std::getenv("KEST_BLUEZ_INQUIRY_MS");
    if (!env || !*env) return kDefault;
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (*end != 0 || v < 1 || v > kMost) return kDefault;
    return static_cast<int>(v);
}

} // namespace tumoli::bluez
