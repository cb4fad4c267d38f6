#pragma once
// The user's settings this stack reads, from the program's key store (the
// registry of platform/registry.h), and the overrides the environment gives.

namespace tumoli::bluez {

// HKEY_CURRENT_USER\Software\Tumoli\Bluetooth, DWORD "BlueZDefaultAgent":
// non-zero lets our agent become BlueZ's default agent, which then answers
// every pairing on this computer (a desktop's own agent included). Off
// unless set.
inline constexpr const char* kSettingsKey = "Software\\Tumoli\\Bluetooth";
inline constexpr const char* kDefaultAgentValue = "BlueZDefaultAgent";
bool DefaultAgentAllowed();

// How long a fresh inquiry listens: KEST_BLUEZ_INQUIRY_MS when set (1 ms to
// 2 minutes), else 10.24 s (eight inquiry windows of 1.28 s).
int InquiryMs();

} // namespace tumoli::bluez
