#pragma once
// The system's names of the main window's controls and timers: the one place
// they are written. The window gives its widgets and timers these object
// names; the Qt port finds them by these names. Free of Qt, so the tests'
// recording port shows calls by the same names.

#include "port/window_controls.h"

#include <array>

namespace tumoli::shell {

struct ControlName {
    port::WindowControl Control;
    const char* Name; // a literal: Qt takes it as it is
};

struct TimerName {
    port::WindowTimer Timer;
    const char* Name; // a literal: Qt takes it as it is
};

// In the order of the enums, one entry each (checked below).
inline constexpr std::array<ControlName, port::kWindowControlCount> kControlNames{{
    {port::WindowControl::ScanPicture, "Image34"},
    {port::WindowControl::RadioStatus, "btn_Devstatus"},
    {port::WindowControl::LockPhoneBox, "cb_lockDev"},
    {port::WindowControl::LockedPhoneKey, "lb_lockDev"},
    {port::WindowControl::SendProgress, "RzProgressBar1"},
    {port::WindowControl::ScanButton, "btn_devScan"},
    {port::WindowControl::SendButton, "btn_devsend"},
    {port::WindowControl::ToSendListButton, "btn_current"},
    {port::WindowControl::SentListButton, "btn_history"},
    {port::WindowControl::RecycleListButton, "btn_huishou"},
}};

inline constexpr std::array<TimerName, port::kWindowTimerCount> kTimerNames{{
    {port::WindowTimer::AutoScan, "Timer1"},
    {port::WindowTimer::HandleLink, "Timer2"},
    {port::WindowTimer::RotateBanners, "Timer4"},
    {port::WindowTimer::ProbeDrives, "Timer5"},
    {port::WindowTimer::AnimateScan, "Timer6"},
    {port::WindowTimer::RetryRemoteConfig, "Timer7"},
    {port::WindowTimer::SwitchToCablePage, "Timer8"},
    {port::WindowTimer::CloseAfterUpdate, "Timer9"},
    {port::WindowTimer::OpenPendingTab, "Timer10"},
    {port::WindowTimer::CloseActiveTab, "Timer11"},
    {port::WindowTimer::HideHintBar, "Timer12"},
    {port::WindowTimer::RefreshToSendView, "Timer13"},
}};

namespace detail {
template <class Table> constexpr bool InEnumOrder(const Table& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& entry = table[i];
        const auto value = [&] {
            if constexpr (requires { entry.Control; })
                return static_cast<std::size_t>(entry.Control);
            else
                return static_cast<std::size_t>(entry.Timer);
        }();
        if (value != i || entry.Name == nullptr || *entry.Name == 0) return false;
    }
    return true;
}
} // namespace detail

// A control or timer added to the enums without its name here fails to
// compile (no name), and so does one out of place.
static_assert(detail::InEnumOrder(kControlNames));
static_assert(detail::InEnumOrder(kTimerNames));

// "" for a value outside the enum (Count): no window has that name.
constexpr const char* NameOf(port::WindowControl control) {
    const auto i = static_cast<std::size_t>(control);
    return i < kControlNames.size() ? kControlNames[i].Name : "";
}
constexpr const char* NameOf(port::WindowTimer timer) {
    const auto i = static_cast<std::size_t>(timer);
    return i < kTimerNames.size() ? kTimerNames[i].Name : "";
}

} // namespace tumoli::shell
