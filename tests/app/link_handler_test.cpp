// Timer2 and the link probe carrying out links: downloads started at once or
// through the dialog, local files listed (asked first from outside the
// portal), notes, information pages, and probed links.

#include "app/link_handler.h"
#include "download/task_fixture.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli;
using namespace tumoli::app;
using test::ScriptedConnection;
using test::ScriptedServer;

namespace {

// Logs each UI call as a string so a test can compare the whole sequence. The dialog fields are
// joined with bars in Url, InfoUrl, Name, IconUrl order, so a dialog with every field empty shows
// as three bars.
class RecordingUi : public LinkUi {
public:
    void RestoreWindow() override { calls.push_back("RestoreWindow"); }
    void HidePopupBrowser() override { calls.push_back("HidePopupBrowser"); }
    void OpenDownloadDialog(const DownloadFields& f) override {
        calls.push_back("OpenDownloadDialog(" + f.Url + "|" + f.InfoUrl + "|" + f.Name + "|" +
                        f.IconUrl + ")");
    }
    void OpenTextDialog(const std::string& text) override {
        calls.push_back("OpenTextDialog(" + text + ")");
    }
    void ShowInfoPage(const std::string& url) override {
        calls.push_back("ShowInfoPage(" + url + ")");
    }
    std::vector<std::string> calls;
};

class LinkHandlerTest : public ::testing::Test {
protected:
    // The settings start with direct downloads on and plain-text notes off. The Resolve stub logs
    // every address it is asked for and returns that address unless resolveTo_ is set.
    LinkHandlerTest() {
        h_.Env = &w_.env;
        h_.Settings = {true, false, "portal.example"};
        h_.Ui = &ui_;
        h_.Resolve = [this](const std::string& url) {
            resolved_.push_back(url);
            return resolveTo_.empty() ? url : resolveTo_;
        };
    }
    // An empty source stands for a link that came from outside the program.
    void Handle(const std::string& link, const std::string& source = "") {
        HandlePendingLink({link, source}, h_);
    }

    test::TaskWorld w_;
    RecordingUi ui_;
    LinkHandling h_;
    std::vector<std::string> resolved_;
    std::string resolveTo_;
};

} // namespace

TEST_F(LinkHandlerTest, DownloadsStartAtOnceIntoTheDefaultFolder) {
    ScriptedServer server(test::AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nring"));
    const std::string folder = w_.dir / "mine";
    ::mkdir(folder.c_str(), 0755);
    h_.DefaultDownPath = folder;
    // The name is percent-encoded UTF-8 and arrives decoded in the title. The file name keeps the
    // letter case of the address path.
    Handle("kestdown:bdown&durl=" + server.Url("/Dl/Ring.MP3") +
           "&iurl=http://portal.example/i&name=%E9%93%83&iico=");
    ASSERT_TRUE(w_.WaitForState(records::fsToSend));
    const auto r = w_.Record();
    EXPECT_EQ(r.LocalPath, folder + "/Ring.MP3");
    EXPECT_EQ(r.Title, "铃");
    EXPECT_EQ(r.InfoUrl, "http://portal.example/i");
    // Only the download address is passed to the resolver, exactly once. The info address is
    // stored as given.
    EXPECT_EQ(resolved_, (std::vector<std::string>{server.Url("/Dl/Ring.MP3")}));
    EXPECT_EQ(ui_.calls, (std::vector<std::string>{"RestoreWindow", "HidePopupBrowser"}));
}

TEST_F(LinkHandlerTest, DownloadsGoThroughTheDialogWhenAsked) {
    h_.Settings.DefaultDownFlag = false;
    resolveTo_ = "http://cdn/Real.mp3";
    Handle("kestdown:bdown&durl=http://h/get?id=1&iurl=http://h/i&name=N&iico=http://h/c.gif");
    // The dialog receives the resolved address, not the one in the link, and no task is started.
    EXPECT_EQ(ui_.calls,
              (std::vector<std::string>{"RestoreWindow", "HidePopupBrowser",
                                        "OpenDownloadDialog(http://cdn/Real.mp3|http://h/i|N|"
                                        "http://h/c.gif)"}));
    EXPECT_EQ(w_.tasks.Running(), 0u);
}

TEST_F(LinkHandlerTest, AnAddressThatDoesNotResolve) {
    // An empty result from the resolver means the address failed. Direct mode then shows the
    // message box, while dialog mode still opens the dialog with an empty address.
    h_.Resolve = [](const std::string&) { return std::string(); };
    Handle("kestdown:bdown&durl=http://h/a.mp3&iurl=&name=&iico=");
    EXPECT_EQ(w_.port.Calls(), (std::vector<std::string>{"MessageBox(网址链接无法下载,提示信息)"}));
    h_.Settings.DefaultDownFlag = false;
    Handle("kestdown:bdown&durl=http://h/a.mp3&iurl=&name=&iico=");
    EXPECT_EQ(ui_.calls.back(), "OpenDownloadDialog(|||)"); // the dialog shows an empty address
}

TEST_F(LinkHandlerTest, LocalFilesFromThePortalAndFromElsewhere) {
    const std::string a = w_.dir / "A.mp3", missing = w_.dir / "gone.mp3";
    test::WriteFile(a, "x");
    // Five paths separated by '<'. The folder and the device are skipped, and the last path has no
    // closing '<' and is not added, so only two of the five become records.
    const std::string link = "kestdown:bfile" + a + "<" + missing + "<" + w_.dir.Path() + "<" +
                             "/dev/null<" + w_.dir / "tail.mp3";
    Handle(link, "http://portal.example/tumo/index.html");
    ASSERT_EQ(w_.Current().size(), 2u); // the folder and the device are no files
    EXPECT_EQ(w_.Record(0).LocalPath, a);
    EXPECT_EQ(w_.Record(0).State, records::fsToSend);
    EXPECT_EQ(w_.Record(1).LocalPath, missing);
    EXPECT_EQ(w_.Record(1).SizeText, "无效");
    EXPECT_EQ(w_.port.Calls(), (std::vector<std::string>{"RefreshCurrentView"}));

    // From another site, the scripted No keeps the list at two. With an empty source, Yes adds the
    // same two paths again, giving four, so repeated paths are not merged.
    w_.port.answers = {port::BoxAnswer::No};
    Handle(link, "http://elsewhere.example/");
    EXPECT_EQ(w_.Current().size(), 2u);
    w_.port.answers = {port::BoxAnswer::Yes};
    Handle(link, "");
    EXPECT_EQ(w_.Current().size(), 4u);
    const auto calls = w_.port.Calls();
    // The question counts the two paths that pass the file checks, not all five in the link.
    EXPECT_EQ(calls[1], "MessageBox(网页要把 2 个本地文件加入待发送列表，是否加入？,提示信息)");
}

TEST_F(LinkHandlerTest, NotesDirectOrThroughTheDialog) {
    // By default the percent-decoded text is saved as a vNote whose body encodes every byte as
    // quoted-printable, letters and CRLF included.
    Handle("kestdown:btext%E4%BD%A0%E5%A5%BD%0D%0Aline.");
    ASSERT_EQ(w_.Current().size(), 1u);
    EXPECT_EQ(w_.Record(0).FileName, "Note.vnt");
    EXPECT_EQ(test::ReadFile(w_.Record(0).LocalPath),
              "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"
              "=E4=BD=A0=E5=A5=BD=0D=0A=6C=69=6E=65=2E\r\nEND:VNOTE\r\n");
    h_.Settings.DefaultTextType = true;
    Handle("kestdown:btextplain.");
    EXPECT_EQ(w_.Record(1).FileName, "Note.txt");
    h_.Settings.DefaultDownFlag = false;
    // In dialog mode the decoded text goes to the dialog and no record is added.
    Handle("kestdown:btextvia dialog.");
    EXPECT_EQ(ui_.calls.back(), "OpenTextDialog(via dialog.)");
    EXPECT_EQ(w_.Current().size(), 2u);
}

TEST_F(LinkHandlerTest, InformationPagesAndUnknownCommands) {
    Handle("kestdown:binfohttp://portal.example/detail.html");
    EXPECT_EQ(ui_.calls.back(), "ShowInfoPage(http://portal.example/detail.html)");
    ui_.calls.clear();
    // Both a refused info address and an unknown command still restore the window, and nothing
    // more happens.
    Handle("kestdown:binfojavascript:alert(document.cookie).x");
    Handle("kestdown:bwhat.x");
    EXPECT_EQ(ui_.calls, (std::vector<std::string>{"RestoreWindow", "RestoreWindow"}));
}

TEST_F(LinkHandlerTest, ProbedLinks) {
    std::vector<std::string> asked;
    auto resolve = [&](const std::string& url) {
        asked.push_back(url);
        return std::string("http://cdn/b.jar");
    };
    EXPECT_TRUE(ProbeNewPage("http://h/a.mp3", resolve).Download);
    EXPECT_TRUE(asked.empty()); // a suffix needs no probe
    const ProbedPage p = ProbeNewPage("http://h/down?id=2", resolve);
    EXPECT_TRUE(p.Download);
    EXPECT_EQ(p.Url, "http://cdn/b.jar");

    h_.Settings.DefaultDownFlag = false;
    // Unlike a pending link, a probed download does not restore the window, and it carries only
    // the address into the dialog.
    HandleProbedDownload("http://cdn/b.jar", h_);
    EXPECT_EQ(ui_.calls, (std::vector<std::string>{"HidePopupBrowser",
                                                   "OpenDownloadDialog(http://cdn/b.jar|||)"}));
}

TEST(DirectDownloadFolder, DefaultFolderOrDownloads) {
    test::TempDir dir;
    // An existing folder is returned as given. A missing or empty one falls back to the downloads
    // folder under the program folder, ending in a slash.
    EXPECT_EQ(DirectDownloadFolder(dir.Path(), "/app/"), dir.Path());
    EXPECT_EQ(DirectDownloadFolder(dir / "none", "/app/"), "/app/downloads/");
    EXPECT_EQ(DirectDownloadFolder("", "/app/"), "/app/downloads/");
}
