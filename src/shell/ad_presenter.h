#pragma once
// The main window's side of the remote configuration: it starts a run of
// TAdLoad at start-up and again when Timer7 fires, takes each run's value on
// the GUI thread (merged into the window's AdState, the version offered
// remembered, then Timer4 or Timer7 started as the value calls for), gives the banner buttons their
// captions and links, and on each Timer4 run shows the next advertising
// picture in place of Image21, the ad window on the third run and the
// banner buttons that got a caption. The new-task dialog gets its banners
// from here too.
//
// GUI thread only; owned by the main window. A run still going at shutdown
// is aborted (Stop) and never calls back.

#include "service/ad_load.h"
#include "service/ad_rotation.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace tumoli::shell {

class TadWindow;
class TKestForm;
class TnewDown;

class AdPresenter : public QObject {
public:
    explicit AdPresenter(TKestForm& form);
    ~AdPresenter() override;

    // The windows that show what the configuration brings, made after the
    // main window.
    void AttachWindows(TadWindow* adWindow, TnewDown* newDown);

    // A new run on its own thread (start-up, Timer7); a finished run before
    // it is let go. Nothing without a portal.
    void StartRun();
    // One run's value, on the GUI thread.
    void Receive(const port::RemoteConfig& config);
    // Timer4.
    void RotateBanners();
    // Shutdown: a run still going stops and never calls back.
    void Stop();

    service::AdState& State() { return state_; }
    // What the runs are started with (tests shorten the time-outs).
    service::AdLoadSetup& Setup() { return setup_; }
    // How many runs were started.
    int RunsStarted() const { return runsStarted_; }

private:
    TKestForm& form_;
    service::AdState state_;
    service::AdLoadSetup setup_;
    std::unique_ptr<service::TAdLoad> run_;
    QPointer<TadWindow> adWindow_;
    QPointer<TnewDown> newDown_;
    bool stopped_ = false;
    int runsStarted_ = 0;
};

} // namespace tumoli::shell
