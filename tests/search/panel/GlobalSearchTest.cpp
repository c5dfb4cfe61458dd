// The process's floating search with stand-in panels and a stand-in hot key: opening and closing,
// the toolbar's hand-over, installing twice, a refused key asked for again, and the placement.
#include "platform/GlobalHotKey.h"
#include "platform/SystemPaths.h"
#include "search/SpotlightSearcher.h"
#include "search/panel/GlobalSearch.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchPanel.h"
#include "state/AppState.h"
#include "support/FakeHotKey.h"
#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"

#include "../QStringPrinter.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrova;

namespace {

using test::FakeHotKey;

class GlobalSearchTest : public ::testing::Test {
protected:
    GlobalSearchTest() {
        AppState::Options options;
        options.flashMilliseconds = 60'000;
        app = std::make_unique<AppState>(options);
        search.setPanelFactory([this](AppState&, const QString& query, std::function<void()> close) {
            queries << query;
            closers.push_back(close);
            auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
            panel->resize(40, 40);
            return panel;
        });
        hotKey = new FakeHotKey;
        search.setHotKey(hotKey);
    }

    test::ScopedHome home;
    std::unique_ptr<AppState> app;
    GlobalSearch search;
    FakeHotKey* hotKey;
    QStringList queries;
    std::vector<std::function<void()>> closers;
};

TEST_F(GlobalSearchTest, ToggleOpensFreshPanelsAndClosesTheShownOne) {
    search.toggle();
    EXPECT_EQ(search.panel(), nullptr) << "nothing opens before install";
    search.install(*app);

    search.toggle();
    QPointer<QWidget> first = search.panel();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    search.toggle();
    EXPECT_EQ(search.panel(), nullptr);
    EXPECT_FALSE(first && first->isVisible());

    search.toggle();
    QPointer<QWidget> second = search.panel();
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), first.data());
    // A panel that exists but is hidden is replaced, not closed.
    second->hide();
    search.toggle();
    ASSERT_TRUE(search.panel());
    EXPECT_NE(search.panel(), second.data());
    EXPECT_TRUE(search.panel()->isVisible());
    EXPECT_EQ(queries, (QStringList{"", "", ""}));

    // The panel's own close callback closes it; a stale one is harmless.
    closers.back()();
    EXPECT_EQ(search.panel(), nullptr);
    closers.front()();
    search.close();
}

TEST_F(GlobalSearchTest, TheToolbarHandOverTrimsOrOnlyRaises) {
    search.install(*app);
    search.openFromToolbar("  report notes \n");
    ASSERT_NE(search.panel(), nullptr);
    QWidget* panel = search.panel();
    search.openFromToolbar("ignored");
    search.openFromToolbar("");
    EXPECT_EQ(search.panel(), panel);
    EXPECT_EQ(queries, (QStringList{"report notes"}));
}

TEST_F(GlobalSearchTest, ASecondInstallOnlyReplacesTheState) {
    search.install(*app);
    AppState other;
    search.install(other);
    EXPECT_EQ(search.appState(), &other);
    EXPECT_EQ(hotKey->listeners, 1);
    EXPECT_EQ(hotKey->requests, 1);
    EXPECT_TRUE(search.isHotKeyRegistered());
    search.release(other);
    EXPECT_EQ(search.appState(), nullptr);
}

TEST_F(GlobalSearchTest, ARefusedKeyIsAskedForAgainAndAPressTogglesOnce) {
    hotKey->grant = false;
    search.install(*app);
    EXPECT_FALSE(search.isHotKeyRegistered());
    hotKey->grant = true;
    search.install(*app);
    EXPECT_TRUE(search.isHotKeyRegistered());
    EXPECT_EQ(hotKey->listeners, 1) << "the listener is set up once";
    EXPECT_EQ(hotKey->requests, 2);

    QSignalSpy opened(&search, &GlobalSearch::panelOpened);
    QSignalSpy closed(&search, &GlobalSearch::panelClosed);
    hotKey->notePress(100);
    ASSERT_TRUE(opened.wait(30000));
    hotKey->notePress(130);  // held: auto-repeat
    hotKey->noteRelease(200);
    hotKey->notePress(300);
    ASSERT_TRUE(closed.wait(30000));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(search.panel(), nullptr);
}

TEST_F(GlobalSearchTest, ThePanelSitsCentredSixtyBelowTheTop) {
    const QSize card(SearchOverlayRoot::kCardWidth, SearchOverlayRoot::kCardHeight);
    struct Case {
        QRect available;
        QRect window;
    };
    const Case cases[] = {
        {{0, 25, 1440, 875}, {386, 61, 668, 708}},
        {{1920, 0, 2560, 1400}, {1920 + 970 - 24, 36, 668, 708}},
    };
    for (const Case& c : cases) {
        const QRect placed = GlobalSearch::placement(c.available, card, SearchOverlayRoot::kMargin);
        EXPECT_EQ(placed, c.window);
        EXPECT_EQ(placed.adjusted(24, 24, -24, -24).top(), c.available.top() + 60);
    }
}

TEST_F(GlobalSearchTest, ARealPanelIsAFreshFloatingWindowInTheColoursOfItsMoment) {
    GlobalSearch real;
    real.setHotKey(new FakeHotKey);
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    real.setPaletteProvider([&] { return light; });
    real.install(*app);
    app->setAccent(AccentChoice::orange);
    real.openFromToolbar(" pdf ");
    auto* panel = qobject_cast<SearchPanel*>(real.panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(668, 708));
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ((panel->windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    // Where nothing composites, the shadow margin would be an opaque frame: the window is cut to
    // the card, its rounded corners included; with compositing the whole window shows.
    panel->setComposited(false);
    const QRect card = QRect(QPoint(), panel->size()).adjusted(24, 24, -24, -24);
    EXPECT_EQ(panel->mask().boundingRect(), card);
    EXPECT_TRUE(panel->mask().contains(card.center()));
    EXPECT_FALSE(panel->mask().contains(card.topLeft()));  // rounded off
    EXPECT_FALSE(panel->mask().contains(QPoint(card.center().x(), card.bottom() + 12)));  // the shadow
    panel->setComposited(true);
    EXPECT_TRUE(panel->mask().isEmpty());
    EXPECT_EQ(panel->root()->query(), "pdf");
    EXPECT_EQ(panel->root()->field()->text(), "pdf");
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(panel->root()->palette().color(QPalette::Highlight), AccentChoice(AccentChoice::orange).color());

    // Close and open again: nothing of the old panel survives.
    panel->root()->setQuery("something");
    real.toggle();
    real.toggle();
    auto* again = qobject_cast<SearchPanel*>(real.panel());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->root()->query(), "");
    EXPECT_EQ(again->root()->scope(), "/");
    EXPECT_TRUE(again->root()->results().empty());
    real.close();
}

// Opening the panel leaves the index's folder to a worker: the window's thread makes no
// file-system call for it, and what the worker finds (here: a file beside the index that is not
// one) shows in the footer without typing.
TEST_F(GlobalSearchTest, OpeningThePanelReadsTheIndexFolderOnAWorker) {
    const std::string folder = SystemPaths::searchIndexFolder();
    ASSERT_EQ(::mkdir(SystemPaths::cacheHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string updates = folder + "/search-index.updates";
    ASSERT_EQ(::mkfifo(updates.c_str(), 0600), 0);
    GlobalSearch real;
    real.setHotKey(new FakeHotKey);
    real.install(*app);
    {
        test::WindowThreadGuard guard;
        real.toggle();
    }
    auto* panel = qobject_cast<SearchPanel*>(real.panel());
    ASSERT_NE(panel, nullptr);
    const QString notice = "Search index not kept: " + QString::fromStdString(updates) + " is not a file";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->root()->footerNoticeText() == notice; }, 20000))
        << panel->root()->footerNoticeText().toStdString();
    real.close();
    // The process's searcher keeps nothing of it for the tests that follow.
    QSignalSpy noticed(&SpotlightSearcher::shared(), &SpotlightSearcher::noticeChanged);
    ASSERT_EQ(::unlink(updates.c_str()), 0);
    SpotlightSearcher::shared().refreshIndex();
    EXPECT_TRUE(noticed.wait(20000));
}

}  // namespace
