#pragma once
// What one run of the remote configuration worker found: the value it hands
// to the GUI thread, which merges it into the main window's state. Texts are
// UTF-8 (the file on the server is GBK).

#include <string>
#include <vector>

namespace tumoli::port {

// Kind i: the caption and hint of one banner button btn_bannar1..8.
struct BannerText {
    int Number = 0; // 1..8
    std::string Caption;
    std::string Hint; // the link the button opens
};

// Kinds m and n: a banner picture file and the link beside it.
struct FlashBanner {
    std::string Url;      // where the file comes from
    std::string FileName; // its name in the Ads folder, already checked
    std::string File;     // the local path, set once the file is there
    std::string Link;
};

struct RemoteConfig {
    // The file had the version line and the updater line. A run that did not
    // load is retried later (Timer7); one that did starts the ad rotation
    // (Timer4).
    bool Loaded = false;
    std::string VersionLine;     // line 1 as written
    std::string UpdaterArgument; // line 2, blanks trimmed; empty: no update offered
    // The updater was started: it tells the user of the version, and the
    // version is remembered so that it is offered once.
    bool UpdaterStarted = false;

    std::vector<FlashBanner> AdFiles;        // kind b: fetched into Ads, read by nobody
    std::vector<BannerText> Banners;         // kind i, in file order
    std::vector<FlashBanner> MainBanners;    // kind m: the main window's rotation
    std::vector<FlashBanner> NewTaskBanners; // kind n: the new-task dialog's banners
    std::string PopupText;                   // kind r (the last one wins)
    std::string PopupLink;
    bool PopupPending = false;
    std::vector<std::string> TextLinks; // kind s: kept, read by nobody
};

} // namespace tumoli::port
