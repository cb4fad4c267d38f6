// Command links from any web page: the grammar, Timer2's plan and the link
// rules never read outside the link, every value that goes into a record
// stays on one line, and decoded texts are well-formed UTF-8.

#include "app/command_link.h"
#include "app/link_rules.h"
#include "platform/code_page.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli;
using namespace tumoli::app;

namespace {

void MustBeOneLine(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string link(reinterpret_cast<const char*>(data), size);
    const CommandLink c = ParseCommandLink(link);
    for (const std::string* v : {&c.DownloadUrl, &c.InfoUrl, &c.Name, &c.IconUrl, &c.InfoPage})
        MustBeOneLine(*v);
    if (!platform::IsValidUtf8(c.Name) || !platform::IsValidUtf8(c.Text)) std::abort();
    for (const auto& f : c.Files)
        if (f.empty() || !platform::IsValidUtf8(f)) std::abort();

    const LinkPlan plan = PlanLink({link, link}, LinkSettings{true, false, "portal.example"});
    if (!plan.InfoPage.empty() && !IsWebAddress(plan.InfoPage)) std::abort();
    (void)IsDownloadLink(link);
    (void)ClassifyPopup(link, "portal.example");
    (void)ClassifyProbedPage(link, link);
    (void)LinkFromHandOver(link);
    std::u16string title;
    for (size_t i = 0; i + 1 < size; i += 2)
        title += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (TabCaption(title).size() > 9) std::abort();
    return 0;
}
