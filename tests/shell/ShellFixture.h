#pragma once

#include "state/AppState.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace kestrova::test {

// A private HOME, a small folder to scan and one application state, for the window's tests.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() {
        data.writeFile("docs/report.pdf", std::string(4096, 'r'));
        data.writeFile("docs/notes.txt", "notes");
        data.writeFile("media/clip.mov", std::string(16384, 'm'));
        AppState::Options options;
        options.flashMilliseconds = 60'000;  // banners stay until a test dismisses them
        app = std::make_unique<AppState>(options);
    }
    // The window applies its theme to the whole application; other suites get theirs back.
    ~ShellFixture() override { QApplication::setPalette(savedPalette); }

    // Waits on the state's signals until the running scan has been applied.
    void waitForScan() { test::waitForScan(*app); }

    // Scans the fixture folder to the end.
    void scanFixture() {
        app->startScan(data.path());
        waitForScan();
        ASSERT_TRUE(app->hasScan());
    }

    QPalette savedPalette = QApplication::palette();
    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> app;
};

}  // namespace kestrova::test
