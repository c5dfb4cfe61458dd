#include "shell/KestrovaApp.h"
#include "shell/MainWindow.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

class KestrovaAppTest : public ::testing::Test {
protected:
    ~KestrovaAppTest() override {
        QApplication::setQuitOnLastWindowClosed(true);
        QApplication::setPalette(savedPalette);
    }
    QPalette savedPalette = QApplication::palette();
    test::ScopedHome home;
};

TEST_F(KestrovaAppTest, WithoutATrayTheLastWindowClosingQuits) {
    KestrovaApp app(KestrovaApp::Options{false});
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(app.trayIcon(), nullptr);
    EXPECT_FALSE(app.window().windowIcon().isNull());
    EXPECT_FALSE(app.window().isVisible());  // shown by the entry, not by construction
}

TEST_F(KestrovaAppTest, WithATrayTheProcessOutlivesItsWindowAndTheTrayOpensOrQuits) {
    KestrovaApp app(KestrovaApp::Options{true});
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    ASSERT_NE(app.trayIcon(), nullptr);
    ASSERT_NE(app.trayIcon()->contextMenu(), nullptr);
    QStringList items;
    for (QAction* a : app.trayIcon()->contextMenu()->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Open", "Quit"}));

    app.window().show();
    app.window().close();
    EXPECT_FALSE(app.window().isVisible());
    app.trayIcon()->contextMenu()->actions().first()->trigger();
    EXPECT_TRUE(app.window().isVisible());
}

}  // namespace
