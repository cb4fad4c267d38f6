/*
 * Builds the six secondary windows in a fixed order against the main window's state, wires their
 * signals to the tray and to the main window, and hands the windows to the main window and its ad
 * presenter. The returned set owns every window. The form and the ad presenter get only raw
 * pointers, so the set must outlive their use.
 */
#include "shell/secondary_windows.h"

#include "app/auto_start.h"
#include "shell/ad_presenter.h"
#include "shell/browser_profile.h"
#include "shell/main_window.h"
#include "shell/qt_main_window_port.h"
#include "shell/tray_menu.h"
#include "shell/window_guard.h"

namespace tumoli::shell {

SecondaryWindowSet CreateSecondaryWindows(TKestForm& form, BrowserProfile& browser,
                                          const std::string& programPath) {
    SecondaryWindowSet set;
    app::ProgramState& state = form.State();
    set.NewWeb = std::make_unique<TnewWeb>(browser.Profile(), &form.Popups());
    // After the main window: the folder list comes from the settings it read.
    set.NewDown = std::make_unique<TnewDown>(form.TaskEnv(), state.Settings);

    // The portal's pages as the portal is when asked; none without one
    // (never the local page that says how to set one).
    const auto portalPage = [&form](const QString& path) {
        // With no portal host the result is an empty string. The lambda reads the state each time
        // it is called, so a host changed later is seen by the windows that hold it.
        return form.State().PortalHost.empty() ? QString() : form.PortalUrl(path);
    };
    // The registry is made before the options window, which reaches it through the pointer in the
    // auto-start place.
    set.Registry = std::make_unique<platform::Registry>(platform::Registry::DefaultPath());
    app::AutoStartPlace autoStart{set.Registry.get(), state.AppDir, app::AutostartDir(),
                                  programPath};
    set.Setup = std::make_unique<TsetupForm>(state.Settings, form.TaskEnv().Proxy, form.Port(),
                                             std::move(autoStart), portalPage);
    set.Ad = std::make_unique<TadWindow>(form.Ads().State());
    set.About = std::make_unique<TfrmAboutUs>(portalPage);

    set.FileInfo = std::make_unique<TFormFileInfo>(form.Port());
    set.InOrder = {set.NewWeb.get(), set.NewDown.get(), set.Setup.get(),
                   set.Ad.get(),     set.About.get(),   set.FileInfo.get()};

    // Only these four are watched by the guard; the ad pop-up and the task properties window are
    // not.
    for (QWidget* w :
         {static_cast<QWidget*>(set.NewWeb.get()), static_cast<QWidget*>(set.NewDown.get()),
          static_cast<QWidget*>(set.Setup.get()), static_cast<QWidget*>(set.About.get())})
        form.Guard().Watch(w);

    TsetupForm* setup = set.Setup.get();
    TfrmAboutUs* about = set.About.get();
    QObject::connect(&form.Tray(), &TrayMenu::SetupRequested, setup,
                     [setup, &form] { setup->ShowOver(&form); });
    QObject::connect(&form.Tray(), &TrayMenu::AboutRequested, about,
                     [about] { about->ShowCentred(); });
    // One handler serves all four link signals. The form is the context object, so each connection
    // ends when the form is destroyed.
    const auto open = [&form](const QString& link) { form.OpenLink(link); };
    QObject::connect(setup, &TsetupForm::LinkClicked, &form, open);
    QObject::connect(about, &TfrmAboutUs::LinkClicked, &form, open);
    QObject::connect(set.Ad.get(), &TadWindow::LinkClicked, &form, open);
    QObject::connect(set.NewDown.get(), &TnewDown::LinkClicked, &form, open);

    // The form gets the pop-up browser, the new-task dialog and the properties window; the ad
    // presenter gets the ad window and the new-task dialog.
    form.AttachWindows(set.NewWeb.get(), set.NewDown.get(), set.FileInfo.get());
    form.Ads().AttachWindows(set.Ad.get(), set.NewDown.get());
    return set;
}

} // namespace tumoli::shell
