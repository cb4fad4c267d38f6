/*
 * Turns a fetched remote configuration into the window's advertising state, and decides one timer
 * tick at a time what the window shows. MergeRemoteConfig fills AdState after each configuration
 * run, and StartTimersAfterRun then picks the timer that runs next. RunTimer4, RunNewTaskBanner
 * and AdWindowTick each read and advance a counter, kept in AdState or by the caller, and return a
 * step for the window to carry out.
 */
#include "service/ad_rotation.h"

namespace tumoli::service {

void MergeRemoteConfig(AdState& state, const port::RemoteConfig& config) {
    for (const auto& b : config.Banners) {
        // Numbers 1 to 8 map to slots 0 to 7. Any other number, such as 0 or 9, is dropped instead
        // of indexing past the array.
        if (b.Number < 1 || b.Number > static_cast<int>(state.Banners.size())) continue;
        state.Banners[static_cast<size_t>(b.Number - 1)] = {b.Caption, b.Hint};
    }
    state.MainBanners.insert(state.MainBanners.end(), config.MainBanners.begin(),
                             config.MainBanners.end());
    state.NewTaskBanners.insert(state.NewTaskBanners.end(), config.NewTaskBanners.begin(),
                                config.NewTaskBanners.end());
    state.TextLinks.insert(state.TextLinks.end(), config.TextLinks.begin(), config.TextLinks.end());
    if (config.PopupPending) {
        state.PopupText = config.PopupText;
        state.PopupLink = config.PopupLink;
        state.PopupPending = true;
    }
}

void StartTimersAfterRun(const port::RemoteConfig& config, port::MainWindowPort& port) {
    port.EnableTimer(config.Loaded ? port::WindowTimer::RotateBanners
                                   : port::WindowTimer::RetryRemoteConfig,
                     true);
}

Timer4Step RunTimer4(AdState& state, const std::function<bool(const std::string&)>& fileExists) {
    Timer4Step step;
    const int run = ++state.Timer4Runs;
    if (state.MainBanners.empty()) {
        step.HideFlash = true;
    } else {
        // The run count starts at 1, so with two pictures run 1 shows index 1, run 2 shows index 0
        // and run 3 shows index 1 again.
        const auto& entry = state.MainBanners[static_cast<size_t>(run) % state.MainBanners.size()];
        if (fileExists(entry.File)) step.PlayFile = entry.File;
    }
    // Only the third run can show the pop-up, so a request merged after that run stays pending.
    if (run == 3 && state.PopupPending) {
        step.ShowPopup = true;
        step.PopupText = state.PopupText;
        state.PopupPending = false;
    }
    return step;
}

NewTaskBannerStep RunNewTaskBanner(int& counter, const std::vector<port::FlashBanner>& banners,
                                   const std::function<bool(const std::string&)>& fileExists) {
    NewTaskBannerStep step;
    ++counter;
    if (banners.empty()) {
        step.ShowImage2 = true;
        return step;
    }
    // This uses the same modulo rule as Timer4: with three banners, counter 4 plays index 1.
    const auto& entry = banners[static_cast<size_t>(counter) % banners.size()];
    if (fileExists(entry.File)) step.Play = &entry;
    return step;
}

AdTick AdWindowTick(AdState& state) {
    AdTick tick;
    // Ticks 0 to 5 each lift the window by 31 pixels, 186 pixels in all.
    if (state.AdTicks < 6) tick.MoveUp = 31;
    ++state.AdTicks;
    // The counter reaches 101 on the 101st tick. Resetting it lets the next pop-up rise again from
    // tick 0.
    if (state.AdTicks > 100) {
        state.AdTicks = 0;
        tick.Close = true;
    }
    return tick;
}

} // namespace tumoli::service
