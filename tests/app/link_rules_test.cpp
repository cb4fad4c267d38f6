// The rules behind links and tabs: what Timer2 plans for each command, which
// navigations are downloads, where pop-ups go, what a probe decides and a
// tab's caption.

#include "app/link_rules.h"

#include <gtest/gtest.h>

using namespace tumoli::app;

TEST(LinkRules, PlansForEachCommand) {
    // The fields are DefaultDownFlag, DefaultTextType and the portal host. Here the host carries a
    // port.
    LinkSettings direct{true, true, "portal.example:8080"};
    LinkSettings dialog{false, false, "portal.example:8080"};

    // The four values are read from the '&key=value' parts after the bdown command.
    const PendingLink down{
        "kestdown:bdown&durl=http://h/A.mp3&iurl=http://h/i&name=N&iico=http://h/c.gif", ""};
    LinkPlan p = PlanLink(down, direct);
    EXPECT_EQ(p.Step, LinkStep::Download);
    EXPECT_TRUE(p.Direct);
    EXPECT_EQ(p.Fields.Url, "http://h/A.mp3");
    EXPECT_EQ(p.Fields.InfoUrl, "http://h/i");
    EXPECT_EQ(p.Fields.Name, "N");
    EXPECT_EQ(p.Fields.IconUrl, "http://h/c.gif");
    EXPECT_FALSE(PlanLink(down, dialog).Direct);

    const std::string files = "kestdown:bfile/a/x.mp3</a/y.mp3<";
    // Files skip the question only when the source page's host and port equal the portal setting.
    // A missing port, the portal text placed further along the address, or an empty source all ask
    // first.
    EXPECT_FALSE(PlanLink({files, "http://portal.example:8080/tumo/list.html"}, direct).AskFirst);
    EXPECT_TRUE(PlanLink({files, "http://portal.example/tumo/list.html"}, direct).AskFirst);
    EXPECT_TRUE(PlanLink({files, "http://evil.example/portal.example:8080/"}, direct).AskFirst);
    EXPECT_TRUE(PlanLink({files, ""}, direct).AskFirst); // from outside the program
    // The trailing '<' closes the second path, so both paths are kept.
    EXPECT_EQ(PlanLink({files, ""}, direct).Files.size(), 2u);

    // Everything after btext is the note, and PlainText follows DefaultTextType.
    p = PlanLink({"kestdown:btextHello.", ""}, direct);
    EXPECT_EQ(p.Step, LinkStep::Text);
    EXPECT_TRUE(p.Direct);
    EXPECT_TRUE(p.PlainText);
    EXPECT_EQ(p.Text, "Hello.");
    p = PlanLink({"kestdown:btextHello.", ""}, dialog);
    EXPECT_FALSE(p.Direct);
    EXPECT_FALSE(p.PlainText);

    // The page keeps its letter case, and an uppercase secure web scheme is accepted. Script,
    // local-file and nested-command addresses give an empty page.
    EXPECT_EQ(PlanLink({"kestdown:binfoHTTPS://h/detail.html", ""}, direct).InfoPage,
              "HTTPS://h/detail.html");
    for (const char* refused :
         {"kestdown:binfojavascript:alert(1).x", "kestdown:binfofile:///etc/passwd.x",
          "kestdown:binfokestdown:bfile/etc/x.y<"})
        EXPECT_EQ(PlanLink({refused, ""}, direct).InfoPage, "") << refused;

    EXPECT_EQ(PlanLink({"kestdown:bnone.x", ""}, direct).Step, LinkStep::Nothing);
}

TEST(LinkRules, DownloadLinksAndInterception) {
    struct Case {
        const char* url;
        bool download;
    };
    // After trimming, a download link must start with exactly the plain web scheme in lower case.
    // It must then either end in a known suffix, in any case, or contain "/down". A query after
    // the suffix hides the suffix.
    const Case cases[] = {
        {"http://h/a.mp3", true},
        {"  http://h/Ring.MP3 ", true}, // any letter case, blanks around
        {"http://h/theme.SisX", true},
        {"http://h/Down/list", true}, // "/down" in any case
        {"http://h/download.php?id=1", true},
        {"http://h/a.mp3?x=1", false}, // the query follows the suffix
        {"http://h/a.html", false},
        {"HTTP://h/a.mp3", false}, // the scheme exactly as written
        {"https://h/a.mp3", false},
        {"ftp://h/a.mp3", false},
        {"javascript:x('/down')", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDownloadLink(c.url), c.download) << c.url;
    // Interception needs all three: a download link, a navigation that is not the tab's first
    // page, and a top-level load.
    EXPECT_TRUE(ShouldIntercept("http://h/a.mp3", true, true));
    EXPECT_FALSE(ShouldIntercept("http://h/a.mp3", false, true)); // the tab's first page
    EXPECT_FALSE(ShouldIntercept("http://h/a.mp3", true, false)); // a frame's own load
    EXPECT_FALSE(ShouldIntercept("http://h/a.html", true, true));
}

TEST(LinkRules, PopupsGoWhereTheirAddressSays) {
    struct Case {
        const char* url;
        PopupAction action;
    };
    // Detail addresses on the portal host are shown as details, in any case, over either web
    // scheme and with blanks around. Other web addresses are probed, a command is handed over even
    // after one leading character, and anything else is ignored.
    const Case cases[] = {
        {"http://www.portal.example/detail.php?id=1", PopupAction::ShowDetails},
        {" HTTPS://Portal.Example/item/Detail/3 ", PopupAction::ShowDetails},
        {"http://other.example/detail.html", PopupAction::Probe},
        {"http://portal.example/list.html", PopupAction::Probe},
        {"http://h/a.mp3", PopupAction::Probe},
        {"kestdown:bdown&durl=x.y", PopupAction::HandOver},
        {"1kestdown:bdown&durl=x.y", PopupAction::HandOver},
        {"javascript:window.close()", PopupAction::Ignore},
        {"file:///etc/passwd", PopupAction::Ignore},
        {"about:blank", PopupAction::Ignore},
        {"", PopupAction::Ignore},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyPopup(c.url, "portal.example"), c.action) << c.url;
    // Found only at the very start does not count.
    EXPECT_EQ(ClassifyPopup("http://h/detail", "http"), PopupAction::Probe);
}

TEST(LinkRules, ProbedLinks) {
    // A suffix link is a download with its own address even when the resolved address is empty.
    EXPECT_TRUE(ClassifyProbedPage("http://h/a.mp3", "").Download);
    EXPECT_EQ(ClassifyProbedPage("http://h/a.mp3", "").Url, "http://h/a.mp3");
    // A resolved address that differs from the original marks a download and replaces the address,
    // while an unchanged one stays a page.
    const ProbedPage redirected = ClassifyProbedPage("http://h/down?id=1", "http://cdn/b.jar");
    EXPECT_TRUE(redirected.Download);
    EXPECT_EQ(redirected.Url, "http://cdn/b.jar");
    const ProbedPage page = ClassifyProbedPage("http://h/down/list", "http://h/down/list");
    EXPECT_FALSE(page.Download);
    EXPECT_EQ(page.Url, "http://h/down/list");
    EXPECT_FALSE(ClassifyProbedPage("http://h/x", "").Download); // a failed probe opens a page
}

TEST(LinkRules, TabCaptions) {
    // Titles of up to six characters are padded with three blanks. Longer ones keep five
    // characters followed by two dots and a blank, and an empty title uses a fixed name.
    EXPECT_EQ(TabCaption(u""), u"Pelora   ");
    EXPECT_EQ(TabCaption(u"铃声"), u"铃声   ");
    EXPECT_EQ(TabCaption(u"123456"), u"123456   ");
    EXPECT_EQ(TabCaption(u"1234567"), u"12345.. ");
    EXPECT_EQ(TabCaption(u"手机铃声下载中心"), u"手机铃声下.. ");
}

TEST(LinkRules, PortalPages) {
    // The host is compared without regard to letter case, but the port must match. A file address
    // and an empty value on either side are rejected.
    EXPECT_TRUE(IsPortalPage("http://Portal.example:8080/a", "portal.example:8080"));
    EXPECT_FALSE(IsPortalPage("http://portal.example/a", "portal.example:8080"));
    EXPECT_FALSE(IsPortalPage("file:///portal.example:8080/", "portal.example:8080"));
    EXPECT_FALSE(IsPortalPage("", "portal.example"));
    EXPECT_FALSE(IsPortalPage("http://portal.example/", ""));
    // The question embeds the count of files as a decimal number.
    EXPECT_EQ(AddFilesQuestion(3), "网页要把 3 个本地文件加入待发送列表，是否加入？");
}
