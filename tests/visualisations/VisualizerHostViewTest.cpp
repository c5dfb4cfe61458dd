#include "visualisations/ListViewsFixture.h"

#include "state/BackgroundRelease.h"

#include <QThreadPool>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

using namespace kestrova;
using kestrova::test::ListViewsFixture;
using kestrova::test::lumaDistance;
using kestrova::test::texts;

TEST_F(ListViewsFixture, HostShowsTheFourViews) {
    VisualizerHostView host(*state);
    host.resize(1000, 700);
    host.show();
    const std::pair<VisualizerType, const char*> views[] = {{VisualizerType::folders, "kestrova::FoldersView"},
                                                          {VisualizerType::list, "kestrova::ListView"},
                                                          {VisualizerType::topSizes, "kestrova::TopSizesView"},
                                                          {VisualizerType::ageMap, "kestrova::AgeMapView"}};
    for (const auto& [type, name] : views) {
        state->setVisualizer(type);
        EXPECT_STREQ(host.currentVisualisation()->metaObject()->className(), name);
    }
}

TEST_F(ListViewsFixture, TextOnTheWashReadsInEveryThemeAndPalette) {
    // The list and the age map's chart box lie on the canvas wash, which under most palettes
    // keeps its lightness whatever the theme: their text must follow the wash. Each view is made
    // under one theme and then taken through a change to the other, as a user switching would.
    const QPalette saved = QApplication::palette();
    const AppTheme themes[] = {AppTheme::light, AppTheme::dark, AppTheme::light};
    for (AppPalette palette : AppPalette::allCases()) {
        state->setPalette(palette);
        QApplication::setPalette(Appearance::palette(themes[0], AccentChoice::blue));
        auto list = shown<ListView>(&OutlineView::outlineApplied);
        auto ageMap = shown<AgeMapView>(&AgeMapView::mapApplied);
        for (AppTheme theme : themes) {
            SCOPED_TRACE(palette.rawValue().toStdString() + " " + theme.rawValue().toStdString());
            QApplication::setPalette(Appearance::palette(theme, AccentChoice::blue));
            QCoreApplication::processEvents();  // the windows hear of the new palette through posted events
            const QColor wash = NodeColors::canvasWash();
            const QPalette rows = list->treeView()->palette();
            EXPECT_EQ(rows.color(QPalette::Base), wash);
            EXPECT_GE(lumaDistance(rows.color(QPalette::Text), wash), 0.4);
            EXPECT_GE(lumaDistance(rows.color(QPalette::WindowText), wash), 0.4);
            auto* box = ageMap->findChild<QWidget*>(QStringLiteral("ageChartBox"));
            ASSERT_NE(box, nullptr);
            EXPECT_GE(lumaDistance(box->palette().color(QPalette::WindowText), wash), 0.4);
            // What the chart box holds (its empty text, the month labels) takes the box's ink.
            auto* chart = ageMap->findChild<AgeBarChart*>();
            ASSERT_NE(chart, nullptr);
            EXPECT_EQ(chart->palette().color(QPalette::WindowText), box->palette().color(QPalette::WindowText));
            // The canvas views' own ink, for their texts drawn straight on the wash.
            EXPECT_GE(lumaDistance(VisualizationCanvas::inkOn(wash, QApplication::palette().color(QPalette::WindowText)), wash),
                      0.4);
        }
    }
    QApplication::setPalette(saved);
    state->setPalette(AppPalette::slate);
}

namespace {

// True when the view shows the layout of the current key, none running.
bool laidOut(QWidget* view) {
    if (auto* v = qobject_cast<VisualizationCanvas*>(view)) return v->showsCurrentLayout() && !v->isComputingLayout();
    if (auto* v = qobject_cast<OutlineView*>(view)) return v->showsCurrentLayout();
    if (auto* v = qobject_cast<TopSizesView*>(view)) return v->showsCurrentLayout();
    if (auto* v = qobject_cast<AgeMapView*>(view)) return v->showsCurrentLayout();
    return false;
}

// Counts the layouts every view of a pane applies, whatever its kind.
class LayoutCounter {
public:
    int& of(QWidget* view) {
        if (!counts_.count(view)) {
            int& count = counts_[view];
            auto up = [&count] { ++count; };
            if (auto* v = qobject_cast<VisualizationCanvas*>(view)) QObject::connect(v, &VisualizationCanvas::layoutApplied, up);
            if (auto* v = qobject_cast<OutlineView*>(view)) QObject::connect(v, &OutlineView::outlineApplied, up);
            if (auto* v = qobject_cast<TopSizesView*>(view)) QObject::connect(v, &TopSizesView::rankingApplied, up);
            if (auto* v = qobject_cast<AgeMapView*>(view)) QObject::connect(v, &AgeMapView::mapApplied, up);
            QObject::connect(view, &QObject::destroyed, [this, view] { counts_.erase(view); });
        }
        return counts_[view];
    }

private:
    std::map<QWidget*, int> counts_;
};

}  // namespace

TEST_F(ListViewsFixture, ChoosingAViewAgainReusesItsLayoutUntilTheTreeOrFocusChanges) {
    LayoutCounter layouts;  // outlives the pane, whose views it hears going
    VisualizerHostView host(*state);
    host.resize(1000, 700);
    host.show();
    // Chooses each view in turn until it shows its layout; returns the layouts each one applied
    // meanwhile.
    auto tour = [&] {
        std::map<int, int> applied;
        for (VisualizerType type : VisualizerType::allCases()) {
            state->setVisualizer(type);
            QWidget* view = host.currentVisualisation();
            const int before = layouts.of(view);
            [&] { QTRY_VERIFY_WITH_TIMEOUT(laidOut(view), 10000); }();
            applied[type.rawValue()] = layouts.of(view) - before;
        }
        return applied;
    };
    // The layouts the view on show applies while `change` is made.
    auto laidOutOnShow = [&](const std::function<void()>& change) {
        QWidget* view = host.currentVisualisation();
        const int before = layouts.of(view);
        change();
        QTRY_VERIFY_WITH_TIMEOUT(layouts.of(view) > before && laidOut(view), 10000);
    };
    const std::map<int, int> once = [] {
        std::map<int, int> m;
        for (VisualizerType type : VisualizerType::allCases()) m[type.rawValue()] = 1;
        return m;
    }();
    const std::map<int, int> none = [] {
        std::map<int, int> m;
        for (VisualizerType type : VisualizerType::allCases()) m[type.rawValue()] = 0;
        return m;
    }();
    // The treemap on show from the start has laid out before the first tour.
    std::map<int, int> first = once;
    first[VisualizerType(VisualizerType::treemap).rawValue()] = 0;
    QTRY_VERIFY_WITH_TIMEOUT(laidOut(host.currentVisualisation()), 10000);
    EXPECT_EQ(tour(), first);
    EXPECT_EQ(host.keptViewCount(), 9);
    // Again with nothing changed: not one layout more.
    EXPECT_EQ(tour(), none);

    // A new focus: the view on show lays out at once, every other one when next chosen.
    laidOutOnShow([&] { state->focus(movies); });
    EXPECT_EQ(host.keptViewCount(), 1);
    std::map<int, int> afterChange = once;
    afterChange[VisualizerType(VisualizerType::mindMap).rawValue()] = 0;  // on show at the change
    EXPECT_EQ(tour(), afterChange);
    EXPECT_EQ(tour(), none);

    // A new scan of the same folder (the same ids): every view lays out again.
    laidOutOnShow([&] {
        state->rescan();
        ASSERT_NO_FATAL_FAILURE(waitForScanEnd());
    });
    EXPECT_EQ(tour(), afterChange);
}

namespace {

// Holds every thread of the release pool until it goes, so that what is handed to the pool (a
// hold let go of in the background) waits meanwhile.
class HeldPool {
public:
    HeldPool() : count_(backgroundReleasePool().maxThreadCount()) {
        for (int i = 0; i < count_; ++i)
            backgroundReleasePool().start([this] {
                std::unique_lock lock(mutex_);
                ++running_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return running_ == count_; });
    }
    ~HeldPool() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        backgroundReleasePool().waitForDone();
    }

private:
    const int count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool released_ = false;
};

}  // namespace

// After a new scan started, a view may hold the old tree last (the state let go of its own hold
// already); when the view goes (the pane makes way for the scan's progress), the tree is freed on
// a pool thread, never on the window's thread, where millions of nodes would freeze the window.
TEST_F(ListViewsFixture, AViewHoldingTheOldTreeLastLetsGoOfItOffTheWindowsThread) {
    int heldLast = 0;
    for (VisualizerType type : VisualizerType::allCases()) {
        SCOPED_TRACE(type.title().toStdString());
        auto host = std::make_unique<VisualizerHostView>(*state);
        host->resize(1000, 700);
        host->show();
        state->setVisualizer(type);
        QWidget* view = host->currentVisualisation();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(laidOut(view), 10000); }();
        const std::weak_ptr<ScanTree> old = state->scanTree();
        state->rescan();
        backgroundReleasePool().waitForDone();  // the state's hold is let go of by now
        if (!old.expired()) {
            ++heldLast;
            HeldPool held;
            host.reset();
            EXPECT_FALSE(old.expired()) << "the old tree was freed on the window's thread";
        }
        host.reset();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(old.expired(), 10000); }();
        ASSERT_NO_FATAL_FAILURE(waitForScanEnd());
    }
    EXPECT_GT(heldLast, 0);  // the case this is about came up
}
