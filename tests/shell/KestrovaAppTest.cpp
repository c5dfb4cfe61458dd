#include "search/panel/GlobalSearch.h"
#include "search/panel/SearchBarView.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchPanel.h"
#include "shell/AppActions.h"
#include "shell/KestrovaApp.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTest>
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

TEST_F(KestrovaAppTest, TheFloatingSearchIsInstalledWhenTheWindowFirstShows) {
    KestrovaApp app(KestrovaApp::Options{false});
    GlobalSearch& search = GlobalSearch::shared();
    EXPECT_NE(search.appState(), &app.state());
    app.window().show();
    EXPECT_EQ(search.appState(), &app.state());
    EXPECT_NE(app.window().findChild<SearchBarView*>(), nullptr) << "the toolbar carries the field";

    // The menu command toggles a panel in the accent of the moment.
    app.state().setAccent(AccentChoice::green);
    QAction* command = app.window().appActions().searchEverywhere();
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    auto* panel = qobject_cast<SearchPanel*>(search.panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->root()->palette().color(QPalette::Highlight), AccentChoice(AccentChoice::green).color());
    command->trigger();
    EXPECT_EQ(search.panel(), nullptr);
    command->trigger();
    ASSERT_NE(search.panel(), nullptr);
    app.window().close();
}

TEST_F(KestrovaAppTest, SettingsDoneLeavesTheSearchPanelClosed) {
    // Done hides the settings page and the focus it held: the window passes the focus on by itself
    // and it may land in the toolbar's search field, which must not take it as the user's.
    KestrovaApp app(KestrovaApp::Options{false});
    GlobalSearch& search = GlobalSearch::shared();
    app.window().show();
    QApplication::setActiveWindow(&app.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window()));
    for (int round = 0; round < 3; ++round) {
        app.state().openSettings();
        QCoreApplication::processEvents();
        auto* done = app.window().findChild<QAbstractButton*>(QStringLiteral("doneButton"));
        ASSERT_NE(done, nullptr);
        done->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(done, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_NE(app.state().section(), AppSection::settings);
        EXPECT_EQ(search.panel(), nullptr) << round;
        EXPECT_FALSE(app.window().findChild<SearchBarView*>()->field()->hasFocus()) << round;
    }
    search.close();
    app.window().close();
}

}  // namespace
