#pragma once
// What the main window keeps of the remote configuration, and the rules of
// the timers that show it: Timer4 (banner rotation, the pop-up ad on its
// third run) and the ad window's slide timer. All on the GUI thread; the
// window only carries out what these functions decide.

#include "port/main_window_port.h"
#include "port/remote_config.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tumoli::service {

struct BannerSlot {
    std::string Caption; // empty: the button stays hidden
    std::string Hint;    // the link
};

struct AdState {
    std::array<BannerSlot, 8> Banners; // btn_bannar1 .. btn_bannar8
    std::vector<port::FlashBanner> MainBanners;
    std::vector<port::FlashBanner> NewTaskBanners;
    std::string PopupText;
    std::string PopupLink;
    bool PopupPending = false;
    std::vector<std::string> TextLinks;
    int Timer4Runs = 0;
    // The ad window's tick counter: kept for the process, reset only when the
    // window closes itself after its 101st tick.
    int AdTicks = 0;
};

// Adds one run's findings: every run appends to the lists (a second run after
// a failure adds its entries again); captions, hints and the pop-up are
// overwritten.
void MergeRemoteConfig(AdState& state, const port::RemoteConfig& config);

// The timers a finished run starts: Timer4 when the file loaded, else Timer7
// (another run in 10 minutes). A run that started the updater starts no
// Timer9: the program runs on, and ends only when the user asks for it in
// the updater's notice.
void StartTimersAfterRun(const port::RemoteConfig& config, port::MainWindowPort& port);

// One Timer4 run.
struct Timer4Step {
    bool HideFlash = false; // no banner pictures at all
    std::string PlayFile;   // the picture to show in place of Image21; empty: leave as is
    bool ShowPopup = false; // place, show and start sliding the ad window
    std::string PopupText;
};
// Run n (from 1) shows picture n mod count when its file exists; the third
// run shows a pending pop-up and clears the request. Making the banner
// buttons with a caption visible is the window's part.
Timer4Step RunTimer4(AdState& state, const std::function<bool(const std::string&)>& fileExists);

// One tick of the new-task dialog's banner timer (every 12 s). Its counter
// grows by one at each tick; without banners the dialog shows its own
// picture Image2, else it plays picture (counter mod count) when that file
// exists and leaves the area as it is when it does not.
struct NewTaskBannerStep {
    bool ShowImage2 = false;
    const port::FlashBanner* Play = nullptr; // an entry of the list, or none
};
NewTaskBannerStep RunNewTaskBanner(int& counter, const std::vector<port::FlashBanner>& banners,
                                   const std::function<bool(const std::string&)>& fileExists);

// Where the ad window starts: its left edge 255 pixels from the right of the
// screen's usable area, its top at that area's bottom (just out of sight).
inline constexpr int kAdWindowWidth = 255;
inline constexpr int kAdWindowHeight = 155;
inline constexpr int kAdSlideIntervalMs = 300;

// One tick of the ad window's slide timer.
struct AdTick {
    int MoveUp = 0;     // pixels to lift the window by
    bool Close = false; // stop the timer and close the window
};
// While fewer than 6 ticks were counted the window rises by 31 pixels; after
// the 101st tick (about 30 seconds) the counter starts again and it closes.
AdTick AdWindowTick(AdState& state);

} // namespace tumoli::service
