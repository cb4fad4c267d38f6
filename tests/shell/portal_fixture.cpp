/*
 * Runs one program per test against the nginx peer that the whole suite shares. SetUp points
 * config, data and portal at test folders and the peer. Start launches the program with reports
 * and boxes caught by the fixture, and the helpers pump the event loop until a page, address,
 * script answer, click or record state appears.
 */
#include "portal_fixture.h"

#include "records/file_lists.h"
#include "records/locks.h"
#include "shell/file_lists_pane.h"
#include "shell/portal_page.h"
#include "shell/portal_tabs.h"
#include "shell/qt_main_window_port.h"
#include "shell/tray_menu.h"

#include <QTest>
#include <QWebEngineView>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace tumoli::gui_test {

// Created once per suite, so nginx starts once for all tests.
PortalPeer* PortalTest::portal_ = nullptr;

void PortalTest::SetUpTestSuite() {
    portal_ = new PortalPeer;
}

void PortalTest::TearDownTestSuite() {
    delete portal_;
    portal_ = nullptr;
}

void PortalTest::SetUp() {
    // The peer starts nothing when nginx is not found, so each test is skipped instead of failing.
    if (!portal_->Running()) GTEST_SKIP() << "nginx is not installed";
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("KEST_PORTAL", portal_->Host().c_str(), 1);
    // Empties the process-wide lists, so records from an earlier test do not carry over.
    records::ProcessLists() = records::FileLists();
}

void PortalTest::TearDown() {
    program_.reset();
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("KEST_PORTAL", "127.0.0.1:9", 1);
}

bool PortalTest::Start(bool channel) {
    std::unique_ptr<platform::InstanceServer> server;
    if (channel) {
        ::setenv("XDG_RUNTIME_DIR", run_.Path().c_str(), 1);
        server =
            std::make_unique<platform::InstanceServer>(platform::InstanceSocketPath("TKestForm"));
        // A socket that could not listen makes Start fail before any program exists.
        if (!server->Listening()) return false;
    }
    program_ = shell::StartProgram(app_.Path(), {}, "/opt/tumoli/tumoli", std::move(server));
    shell::Program* p = program_.get();
    // Counts reports instead of sending them, and each report returns the new count.
    p->Form->SendReport = [this](const std::string&) { return ++reports_; };
    p->Form->Tray().OverrideAvailable(true);
    // Keeps each box's text in boxes_ and answers the box with answer_, which a test may set
    // before the box appears.
    p->Form->Port().AnswerBoxesWith(
        [this](std::string_view text, std::string_view, port::BoxButtons) {
            boxes_.emplace_back(text);
            return answer_;
        });
    p->Form->showNormal();
    p->Form->resize(1200, 800);
    return WaitLoaded(Tab(0));
}

QWebEngineView* PortalTest::Tab(int index) {
    return Form().Tabs().View(index);
}

bool PortalTest::WaitLoaded(QWebEngineView* view, int timeoutMs) {
    return view && PumpUntil(
                       [&] {
                           auto* page = qobject_cast<shell::PortalPage*>(view->page());
                           return page && page->Loaded();
                       },
                       timeoutMs);
}

bool PortalTest::WaitUrl(QWebEngineView* view, const std::string& url) {
    const bool shown = PumpUntil([&] { return view->url().toString().toStdString() == url; });
    EXPECT_EQ(view->url().toString().toStdString(), url);
    return shown;
}

QVariant PortalTest::Evaluate(QWebEngineView* view, const QString& script) {
    // Shared so the callback still has somewhere to write if it fires after a timeout has
    // returned.
    auto answer = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [answer](const QVariant& v) { *answer = v; });
    PumpUntil([&] { return answer->has_value(); }, 10000);
    // No answer within 10 s gives an empty QVariant.
    return answer->value_or(QVariant());
}

bool PortalTest::Click(QWebEngineView* view, const QString& id) {
    // The page counts the clicks it sees on the element, so a press that the
    // view dropped (one that came before it could take input) is made again.
    const QVariantList rect =
        Evaluate(view, "(function(){var e = document.getElementById('" + id +
                           "'); e.scrollIntoView(); e.clicks = 0;"
                           "e.addEventListener('click', function() { e.clicks++; });"
                           "var r = e.getBoundingClientRect();"
                           "return [r.left + r.width / 2, r.top + r.height / 2];})()")
            .toList();
    // A missing id makes the script throw, so the answer is not a two-item list and no click is
    // made.
    if (rect.size() != 2 || !view->focusProxy()) return false;
    const QPoint at(static_cast<int>(rect[0].toDouble()), static_cast<int>(rect[1].toDouble()));
    const QString clicks = "document.getElementById('" + id + "').clicks";
    // Makes up to three presses, each given 3 s for the page's count to rise.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, at);
        if (PumpUntil([&] { return Evaluate(view, clicks).toInt() > 0; }, 3000)) return true;
    }
    return false;
}

records::TFileInfo PortalTest::Record(size_t i) {
    // The list is read under the task lock that guards it.
    std::lock_guard lock(records::TaskLock());
    records::TFileInfo r;
    // A State of -1 marks an index past the list's end.
    r.State = -1;
    const auto& lines = State().Lists->CurrentList;
    if (i < lines.size()) records::ParseFileLine(lines[i], r);
    return r;
}

bool PortalTest::WaitForState(int32_t state, size_t i, int timeoutMs) {
    return PumpUntil([&] { return Record(i).State == state; }, timeoutMs);
}

QString PortalTest::Row(int i) {
    auto& model = Form().Lists().Model(port::FileView::Current);
    // A row past the model's end gives an empty string.
    if (i >= model.rowCount()) return {};
    return model.data(model.index(i), Qt::DisplayRole).toString();
}

} // namespace tumoli::gui_test
