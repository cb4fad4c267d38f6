#pragma once
// The rules behind the portal's links and the browser tabs, as pure
// functions the main window and the tests both call: what a command link
// asks for, which navigations are downloads, where a pop-up goes, and a
// tab's caption.

#include "app/command_link.h"
#include "app/pending_links.h"

#include <string>
#include <string_view>
#include <vector>

namespace tumoli::app {

// The settings a link's handling depends on, read when it runs.
struct LinkSettings {
    bool DefaultDownFlag = true;  // start downloads and notes at once, no dialog
    bool DefaultTextType = false; // direct notes as plain text, else vNote
    std::string PortalHost;       // host[:port] of the portal's own pages
};

// The new-task dialog's address fields.
struct DownloadFields {
    std::string Url;     // edt_url
    std::string InfoUrl; // edt_infourl
    std::string Name;    // edt_remark
    std::string IconUrl; // edt_iconUrl
};

enum class LinkStep {
    Nothing,  // unknown command: the window only comes back
    Download, // bdown
    AddFiles, // bfile
    Text,     // btext
    Info,     // binfo
};

struct LinkPlan {
    LinkStep Step = LinkStep::Nothing;
    // Download and Text: start at once instead of opening the dialog.
    bool Direct = false;
    // Download: the fields as the link gives them; the address still goes
    // through ResolveUrl before it is used.
    DownloadFields Fields;
    // AddFiles: the paths; ask the user first when the link did not come
    // from the portal's own pages.
    std::vector<std::string> Files;
    bool AskFirst = false;
    // Text: the note and its form for a direct start.
    std::string Text;
    bool PlainText = false;
    // Info: the page to show; "" when it is not an http or https address.
    std::string InfoPage;
};

// What Timer2 does with a link.
LinkPlan PlanLink(const PendingLink& link, const LinkSettings& settings);

// True when the page's address is on the portal's host.
bool IsPortalPage(std::string_view pageUrl, std::string_view portalHost);

// True for an address starting "http://" or "https://" (any letter case).
bool IsWebAddress(std::string_view url);

// The question asked before a link from outside the portal adds local files.
std::string AddFilesQuestion(size_t files);

// A tab's navigation to a download: the address (without surrounding blanks)
// starts with "http://" and holds "/down" (any case) or ends with a download
// suffix.
bool IsDownloadLink(std::string_view url);

// Whether a tab cancels a navigation and probes it instead: only once the
// tab's first page has loaded, and only for its own top-level navigations
// and clicked links, never a frame's load.
bool ShouldIntercept(std::string_view url, bool tabLoaded, bool topLevelOrClicked);

enum class PopupAction {
    Ignore,      // a scheme that is not loaded (javascript:, file: ...)
    HandOver,    // a kestdown: link: handled like a click on it
    ShowDetails, // a portal details page: the pop-up browser window shows it
    Probe,       // any other web address: probed like an intercepted link
};

// Where a pop-up goes. A details page holds "detail" and the portal's
// domain, each first found after the first character of the lower-cased
// address.
PopupAction ClassifyPopup(std::string_view url, std::string_view portalDomain);

// What a probed link is: a download of `Url`, or a page to open in a tab.
struct ProbedPage {
    bool Download = false;
    std::string Url;
};

// The probe's decision: an address ending in a download suffix is a
// download; otherwise the resolved address is one when it ends in a suffix;
// else the address opens as a page.
ProbedPage ClassifyProbedPage(const std::string& url, const std::string& resolved);

// A tab's caption from its page title (UTF-16 units): a short title with
// three blanks, "Pelora   " for none, else its first five units and ".. ".
std::u16string TabCaption(std::u16string_view title);

} // namespace tumoli::app
