#pragma once
// A whole program for the GUI tests, on its own program folder and user
// folders, with its portal served by nginx: the window shown, the first tab
// loaded, boxes answered by the test, and what a user does with the mouse.

#include "gui_pump.h"
#include "portal_peer.h"
#include "records/file_info.h"
#include "shell/start_up.h"
#include "support/temp_dir.h"

#include <QRect>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class QWebEngineView;

namespace tumoli::gui_test {

class PortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the program on the portal and waits for its first tab; false
    // when the tab never loaded. With `channel`, it listens for second starts.
    bool Start(bool channel = false);
    shell::TKestForm& Form() { return *program_->Form; }
    app::ProgramState& State() { return program_->State; }

    QWebEngineView* Tab(int index);
    // True once the view's page has loaded its first document.
    bool WaitLoaded(QWebEngineView* view, int timeoutMs = 15000);
    // True once the view shows this address.
    bool WaitUrl(QWebEngineView* view, const std::string& url);
    // Runs a script in the page and waits for its answer.
    QVariant Evaluate(QWebEngineView* view, const QString& script);
    // A left click on the element with this id, as the mouse makes it.
    bool Click(QWebEngineView* view, const QString& id);

    // The to-send list's records and rows.
    records::TFileInfo Record(size_t i = 0);
    bool WaitForState(int32_t state, size_t i = 0, int timeoutMs = 20000);
    QString Row(int i = 0);
    std::string Downloads() const { return app_ / "downloads/"; }

    static PortalPeer* portal_;
    test::TempDir app_, home_, run_;
    std::unique_ptr<shell::Program> program_;
    std::vector<std::string> boxes_;
    port::BoxAnswer answer_ = port::BoxAnswer::No;
    int reports_ = 0;
};

} // namespace tumoli::gui_test
