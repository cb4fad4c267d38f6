#pragma once
// The handle and message types our message loop shares with the system the
// program was first written for: windows are numbers, messages carry two
// word-sized parameters, and message numbers keep their meaning.

#include <cstdint>

namespace tumoli::platform {

using HWND = uint64_t; // 0 is no window
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr UINT WM_TIMER = 0x0113; // 275; wParam is the timer id
inline constexpr UINT WM_USER = 0x0400;

inline constexpr uint16_t LoWord(LPARAM v) {
    return static_cast<uint16_t>(v & 0xFFFF);
}
inline constexpr uint16_t HiWord(LPARAM v) {
    return static_cast<uint16_t>((v >> 16) & 0xFFFF);
}
inline constexpr LPARAM MakeLong(uint16_t lo, uint16_t hi) {
    return static_cast<LPARAM>((static_cast<uint32_t>(hi) << 16) | lo);
}

} // namespace tumoli::platform
