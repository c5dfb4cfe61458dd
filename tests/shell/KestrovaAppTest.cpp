#include "search/panel/GlobalSearch.h"
#include "search/panel/SearchBarView.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchPanel.h"
#include "shell/AppActions.h"
#include "shell/KestrovaApp.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "state/ToolHost.h"
#include "support/MountNamespace.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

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

constexpr char kQuitChild[] = "KESTROVA_QUIT_CHILD";
constexpr char kQuitMount[] = "KESTROVA_QUIT_MOUNT";
constexpr char kQuitting[] = "-- quitting now --";
constexpr int kNoMount = 77;

// Starts this test program again as a child that runs the test `name` as `how` says.
void startChild(QProcess& child, const char* name, const char* how, const std::string& mount = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_OUTPUT", "GTEST_FILTER", "GTEST_REPEAT"})
        env.remove(QString::fromLatin1(variable));
    env.insert(QString::fromLatin1(kQuitChild), QString::fromLatin1(how));
    env.insert(QString::fromLatin1(kQuitMount), QString::fromStdString(mount));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(name)});
}

// The child's side of the test below: the app with a scan inside a mount that never answers, a
// pool thread waiting on its status and a changed setting waiting to be written to a settings
// folder on such a mount, quit as `how` says; the process must end by itself.
[[noreturn]] void quitWithAThreadOnAMount(const QString& how) {
    const std::string at = qEnvironmentVariable(kQuitMount).toStdString();
    test::SilentFuseMount mount(at);
    if (!mount.available()) {
        std::fprintf(stderr, "%s\n", mount.reason().c_str());
        std::fflush(nullptr);
        std::_Exit(kNoMount);
    }
    KestrovaApp app(KestrovaApp::Options{false});
    const std::string settingsFolder = QFileInfo(SettingsStore::defaultPath()).absolutePath().toStdString();
    std::filesystem::create_directories(settingsFolder);
    test::SilentFuseMount settingsMount(settingsFolder);
    if (!settingsMount.available()) {
        std::fprintf(stderr, "%s\n", settingsMount.reason().c_str());
        std::fflush(nullptr);
        std::_Exit(kNoMount);
    }
    app.state().setTheme(AppTheme::light);
    app.state().startScan(at);
    static std::atomic<bool> waiting {false};
    static_cast<ToolHost&>(app.state()).pool().start([at] {
        waiting = true;
        struct stat st {};
        ::stat(at.c_str(), &st);
    });
    app.showWindow();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!waiting) return;
        poll.stop();
        std::printf("%s\n", kQuitting);
        std::fflush(stdout);
        if (how == QLatin1String("quit")) app.window().appActions().quit()->trigger();
        else app.window().close();
    });
    poll.start(10);
    app.endProcess(QApplication::exec());
}

// Quitting ends the process although a thread waits on a mount whose server went away: File >
// Quit, and closing the last window. Run in a child process, which is measured.
TEST(KestrovaAppQuit, QuittingEndsTheProcessWhileAThreadWaitsOnAMount) {
    if (const QString how = qEnvironmentVariable(kQuitChild); !how.isEmpty()) quitWithAThreadOnAMount(how);
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    test::ScopedHome home;
    test::TempDir dir;
    const std::string mountPoint = dir.makeDir("nas");
    for (const char* how : {"quit", "close"}) {
        SCOPED_TRACE(how);
        QProcess child;
        startChild(child, "KestrovaAppQuit.QuittingEndsTheProcessWhileAThreadWaitsOnAMount", how, mountPoint);
        ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
        QByteArray out;
        const QDeadlineTimer started(30000);
        while (!out.contains(kQuitting) && child.state() != QProcess::NotRunning && !started.hasExpired()) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        const bool ended = child.waitForFinished(30000);
        const qint64 ms = sinceQuit.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished(30000);
        }
        const std::string errors = child.readAllStandardError().toStdString();
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kNoMount) GTEST_SKIP() << errors;
        ASSERT_TRUE(out.contains(kQuitting)) << out.toStdString() << errors;
        EXPECT_TRUE(ended) << "the process was still running 30 s after it was quit";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << errors;
        if (ended) std::printf("%s ended the process in %lld ms\n", how, static_cast<long long>(ms));
    }
}

// The child's side of the test below: a theme picked just before File > Quit.
[[noreturn]] void quitRightAfterASettingChanged() {
    KestrovaApp app(KestrovaApp::Options{false});
    app.showWindow();
    QTimer::singleShot(0, &app, [&] {
        app.state().setTheme(AppTheme::light);
        app.window().appActions().quit()->trigger();
    });
    app.endProcess(QApplication::exec());
}

// The process ends without destroying the state; a setting changed just before quitting is
// written all the same.
TEST(KestrovaAppQuit, ASettingChangedJustBeforeQuittingIsKept) {
    if (qEnvironmentVariable(kQuitChild) == QLatin1String("setting")) quitRightAfterASettingChanged();
    test::ScopedHome home;
    QProcess child;
    startChild(child, "KestrovaAppQuit.ASettingChangedJustBeforeQuittingIsKept", "setting");
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(AppState().theme(), AppTheme::light);
}

}  // namespace
