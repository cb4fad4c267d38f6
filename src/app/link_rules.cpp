#include "app/link_rules.h"

#include "download/tasks/download_suffixes.h"
#include "platform/text_case.h"

namespace tumoli::app {

namespace {

// Pos(needle, haystack) > 1: first found after the first character.
bool FoundAfterFirst(std::string_view haystack, std::string_view needle) {
    const auto at = haystack.find(needle);
    // Example: in "detail.html" the needle "detail" is found at 0, so the result is false; in
    // "x/detail" it is found at 2, so the result is true.
    return !needle.empty() && at != std::string_view::npos && at >= 1;
}

std::string_view Authority(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    url.remove_prefix(scheme + 3);
    return url.substr(0, url.find_first_of("/?#"));
}

} // namespace

bool IsWebAddress(std::string_view url) {
    // substr clamps at the end of the string, so short addresses simply fail the comparison.
    return platform::SameText(url.substr(0, 7), "http://") ||
           platform::SameText(url.substr(0, 8), "https://");
}

bool IsPortalPage(std::string_view pageUrl, std::string_view portalHost) {
    return !portalHost.empty() && IsWebAddress(pageUrl) &&
           platform::SameText(Authority(pageUrl), portalHost);
}

std::string AddFilesQuestion(size_t files) {
    return "网页要把 " + std::to_string(files) + " 个本地文件加入待发送列表，是否加入？";
}

LinkPlan PlanLink(const PendingLink& pending, const LinkSettings& settings) {
    const CommandLink link = ParseCommandLink(pending.Text);
    LinkPlan plan;
    switch (link.Command) {
    case LinkCommand::None:
        break;
    case LinkCommand::Down:
        plan.Step = LinkStep::Download;
        plan.Direct = settings.DefaultDownFlag;
        plan.Fields = {link.DownloadUrl, link.InfoUrl, link.Name, link.IconUrl};
        break;
    case LinkCommand::File:
        plan.Step = LinkStep::AddFiles;
        plan.Files = link.Files;
        // Only links coming from the portal host skip the question; every other source page asks
        // first.
        plan.AskFirst = !IsPortalPage(pending.SourcePage, settings.PortalHost);
        break;
    case LinkCommand::Text:
        plan.Step = LinkStep::Text;
        plan.Direct = settings.DefaultDownFlag;
        plan.Text = link.Text;
        plan.PlainText = settings.DefaultTextType;
        break;
    case LinkCommand::Info:
        plan.Step = LinkStep::Info;
        if (IsWebAddress(link.InfoPage)) plan.InfoPage = link.InfoPage;
        break;
    }
    return plan;
}

bool IsDownloadLink(std::string_view url) {
    url = platform::TrimBlanks(url);
    if (url.substr(0, 7) != "http://") return false;
    // "/down" is matched anywhere in the lower-cased address, so "/Download/" and "/downtown" both
    // match.
    return platform::LowerCaseAscii(url).find("/down") != std::string::npos ||
           download::EndsWithDownloadSuffix(url);
}

bool ShouldIntercept(std::string_view url, bool tabLoaded, bool topLevelOrClicked) {
    return tabLoaded && topLevelOrClicked && IsDownloadLink(url);
}

PopupAction ClassifyPopup(std::string_view url, std::string_view portalDomain) {
    url = platform::TrimBlanks(url);
    if (platform::SameText(url.substr(0, 9), "kestdown:") ||
        platform::SameText(url.substr(0, 10), "1kestdown:"))
        return PopupAction::HandOver;
    if (!IsWebAddress(url)) return PopupAction::Ignore;
    const std::string lower = platform::LowerCaseAscii(url);
    if (FoundAfterFirst(lower, "detail") &&
        FoundAfterFirst(lower, platform::LowerCaseAscii(portalDomain)))
        return PopupAction::ShowDetails;
    return PopupAction::Probe;
}

ProbedPage ClassifyProbedPage(const std::string& url, const std::string& resolved) {
    // The original address wins when it already ends in a download suffix; otherwise the resolved
    // address is tested.
    const std::string& candidate = download::EndsWithDownloadSuffix(url) ? url : resolved;
    if (!download::EndsWithDownloadSuffix(candidate)) return {false, url};
    return {true, candidate};
}

std::u16string TabCaption(std::u16string_view title) {
    // Example: "Hello" becomes "Hello   " and "Abcdef" becomes "Abcdef   ", while "Welcome home"
    // keeps its first five characters: "Welco.. ". An empty title gets the fixed default caption.
    if (title.size() < 7) return title.empty() ? u"Pelora   " : std::u16string(title) + u"   ";
    return std::u16string(title.substr(0, 5)) + u".. ";
}

} // namespace tumoli::app
