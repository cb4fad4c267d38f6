// Runs the GUI tests in one offscreen application.

#include "shell/browser_profile.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Screenshots want a real display (Xvfb); everything else runs offscreen.
    if (!std::getenv("TUMOLI_SCREENS")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    // No portal here: pages fail to load at once instead of waiting.
    ::setenv("KEST_PORTAL", "127.0.0.1:9", 1);
    tumoli::shell::RegisterBrowserSchemes();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
