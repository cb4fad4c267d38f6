#pragma once
// The overrides the environment gives this stack. (The user's choices come
// from the program through the loader's host hook.)

namespace tumoli::bluez {

// How long a fresh inquiry listens: KEST_BLUEZ_INQUIRY_MS when set (1 ms to
// 2 minutes), else 10.24 s (eight inquiry windows of 1.28 s).
int InquiryMs();

} // namespace tumoli::bluez
