#pragma once
// The main window's controls and timers that the logic drives, by what they
// do. The system's names of them (the window's object names) live in one
// table in the shell (shell/window_names.h); a typo here does not compile.

#include <cstddef>

namespace tumoli::port {

// Controls the logic sets a caption, check mark, visibility, enabled state
// or position of. New ones go before Count.
enum class WindowControl {
    ScanPicture,       // Image34: the busy picture while a scan or send runs
    RadioStatus,       // btn_Devstatus: "扫描中", "已连接", "未连接"
    LockPhoneBox,      // cb_lockDev: "锁定手机" / "解锁手机"
    LockedPhoneKey,    // lb_lockDev: the locked phone's key
    SendProgress,      // RzProgressBar1: the send's percentage
    ScanButton,        // btn_devScan
    SendButton,        // btn_devsend
    ToSendListButton,  // btn_current: the to-send list's header button
    SentListButton,    // btn_history: the sent list's header button
    RecycleListButton, // btn_huishou: the recycle bin's header button
    Count
};

// The window's timers; each runs its work on the GUI thread. New ones go
// before Count.
enum class WindowTimer {
    AutoScan,          // Timer1: wakes an idle scan worker
    HandleLink,        // Timer2: handles the pending command link
    RotateBanners,     // Timer4: the banner rotation
    ProbeDrives,       // Timer5: the removable-drive probe
    AnimateScan,       // Timer6: the scan picture's next frame
    RetryRemoteConfig, // Timer7: the remote configuration's retry
    SwitchToCablePage, // Timer8: no radio, so the data-cable page
    CloseAfterUpdate,  // Timer9: closes the window after the updater started
    OpenPendingTab,    // Timer10: a tab for the page a link probe found
    CloseActiveTab,    // Timer11: closes the active tab
    HideHintBar,       // Timer12: hides the hint bar after a send or copy
    RefreshToSendView, // Timer13: rebuilds the to-send view after a download
    Count
};

inline constexpr std::size_t kWindowControlCount = static_cast<std::size_t>(WindowControl::Count);
inline constexpr std::size_t kWindowTimerCount = static_cast<std::size_t>(WindowTimer::Count);

} // namespace tumoli::port
