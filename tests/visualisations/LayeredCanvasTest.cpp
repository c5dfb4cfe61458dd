#include "support/Nodes.h"
#include "support/StateWaits.h"
#include "widgets/HoverTooltip.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/BubblesView.h"
#include "visualisations/FlameView.h"
#include "visualisations/MindMapView.h"
#include "visualisations/SunburstView.h"
#include "visualisations/VisualizerHostView.h"
#include "widgets/Typography.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::child;
using kestrova::test::waitForScan;

namespace {

// Scans `folder` and shows its sunburst at `size` (the canvas 20 less each way), laid out;
// null if it was not laid out in time.
std::unique_ptr<SunburstView> scannedSunburst(AppState& state, const std::string& folder, QSize size) {
    state.startScan(folder);
    waitForScan(state);
    auto view = std::make_unique<SunburstView>(state);
    QSignalSpy applied(view.get(), &SunburstView::layoutApplied);
    view->resize(size);
    view->show();
    if (applied.count() == 0) applied.wait(30000);
    if (applied.count() == 0) return nullptr;
    return view;
}

// What the shared tests need of each view: where a node's item is, in view coordinates.
struct SunburstTraits {
    using View = SunburstView;
    static constexpr const char* label = "Sunburst of ";
    static constexpr const char* valueSuffix = " rings, click a slice to drill down";
    static std::optional<QPoint> pointOn(const View& view, const FileNode* node) {
        for (const auto& s : view.slices())
            if (s.id == node->id()) {
                const double r = (s.innerRadius + s.outerRadius) / 2, a = (s.startAngle + s.endAngle) / 2;
                return (view.chartCenter() + QPointF(r * std::cos(a), r * std::sin(a)) + QPointF(10, 10)).toPoint();
            }
        return std::nullopt;
    }
    static size_t count(const View& view) { return view.slices().size(); }
};

struct FlameTraits {
    using View = FlameView;
    static constexpr const char* label = "Flame graph of ";
    static constexpr const char* valueSuffix = " rectangles; width is proportional to size";
    static std::optional<QPoint> pointOn(const View& view, const FileNode* node) {
        for (const auto& r : view.rects())
            if (r.node == node) return (r.rect.center() + QPointF(10, 10)).toPoint();
        return std::nullopt;
    }
    static size_t count(const View& view) { return view.rects().size(); }
};

struct BubblesTraits {
    using View = BubblesView;
    static constexpr const char* label = "Bubble map of ";
    static constexpr const char* valueSuffix = " bubbles, click a bubble to drill down";
    static std::optional<QPoint> pointOn(const View& view, const FileNode* node) {
        if (!view.rendering()) return std::nullopt;
        for (const auto& c : view.rendering()->all)
            if (c.node == node) return (BubblesView::mappedCenter(*view.rendering(), c.bubble) + QPointF(10, 10)).toPoint();
        return std::nullopt;
    }
    static size_t count(const View& view) { return view.rendering() ? view.rendering()->all.size() : 0; }
};

struct MindMapTraits {
    using View = MindMapView;
    static constexpr const char* label = "Mind map of ";
    static constexpr const char* valueSuffix = " bands radiating from a center axis";
    static std::optional<QPoint> pointOn(const View& view, const FileNode* node) {
        for (const auto& b : view.bands())
            if (b.node == node) {
                const double r = (b.inner + b.outer) / 2;
                return (view.centre() + QPointF(r * std::cos(b.mid()), r * std::sin(b.mid())) + QPointF(10, 10)).toPoint();
            }
        return std::nullopt;
    }
    static size_t count(const View& view) { return view.bands().size(); }
};

// A scanned fixture: a folder of two files, a lone file.
template <typename Traits>
class CanvasViews : public ::testing::Test {
protected:
    using View = typename Traits::View;

    void SetUp() override {
        data.writeFile("Movies/clip.mp4", std::string(400000, 'v'));
        data.writeFile("Movies/trailer.mov", std::string(200000, 'v'));
        data.writeFile("notes.txt", std::string(300000, 't'));
        state = std::make_unique<AppState>();
        state->setSizeMode(SizeMode::logical);
        state->startScan(data.path());
        waitForScan(*state);
        ASSERT_TRUE(state->hasScan());
    }

    std::unique_ptr<View> shown(QSize size = QSize(700, 500)) {
        auto view = std::make_unique<View>(*state);
        QSignalSpy spy(view.get(), &View::layoutApplied);
        view->resize(size);
        view->show();
        EXPECT_TRUE(spy.count() > 0 || spy.wait(30000));
        return view;
    }

    QPoint on(const View& view, const FileNode* node) {
        auto p = Traits::pointOn(view, node);
        EXPECT_TRUE(p) << "no item for " << node->name();
        return p.value_or(QPoint());
    }

    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state;
};

using Views = ::testing::Types<SunburstTraits, FlameTraits, BubblesTraits, MindMapTraits>;
TYPED_TEST_SUITE(CanvasViews, Views);

TYPED_TEST(CanvasViews, ClickRuleMenuAndTopLeftTooltip) {
    auto view = this->shown();
    FileNode* root = this->state->rootNode();
    FileNode* movies = child(root, "Movies");
    // A file the view draws: the flame graph shows only the largest child in its first band.
    FileNode* notes = child(root, "notes.txt");
    if (!TypeParam::pointOn(*view, notes)) notes = child(movies, "clip.mp4");

    const QPoint atNotes = this->on(*view, notes);
    QTest::mouseMove(view.get(), atNotes);
    EXPECT_EQ(view->hoveredID(), notes->id());
    auto* tooltip = view->template findChild<HoverTooltip*>();
    ASSERT_TRUE(tooltip && tooltip->isVisible());
    EXPECT_EQ(tooltip->pos(), QPoint(18, 18));  // the canvas's corner (padding 10) plus 8
    QTest::mouseMove(view.get(), atNotes + QPoint(2, 1));
    EXPECT_EQ(tooltip->pos(), QPoint(18, 18));  // it does not follow the pointer

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, atNotes);
    EXPECT_EQ(this->state->selectedNode(), notes);
    EXPECT_EQ(this->state->focusNode(), root);  // a file is not drilled into

    // The item menu is built for the node under the pointer.
    bool menuSeen = false;
    struct MenuWatch : QObject {
        bool* seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched)) {
                *seen = true;
                QTimer::singleShot(0, watched, [menu = static_cast<QMenu*>(watched)] { menu->close(); });
            }
            return false;
        }
    } watch;
    watch.seen = &menuSeen;
    qApp->installEventFilter(&watch);
    QContextMenuEvent event(QContextMenuEvent::Mouse, atNotes, view->mapToGlobal(atNotes));
    QCoreApplication::sendEvent(view.get(), &event);
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(menuSeen);

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(view->width() - 2, view->height() - 2));  // empty
    EXPECT_EQ(this->state->selectedNode(), nullptr);

    const QPoint atMovies = this->on(*view, movies);
    QTest::mouseMove(view.get(), atMovies);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, atMovies);
    EXPECT_EQ(this->state->selectedNode(), movies);
    EXPECT_EQ(this->state->focusNode(), movies);
}

// Under "Size on disk" the shapes are drawn by allocated bytes, so the size the tooltip prints
// beside them is the allocated one too, for a folder and for a file alike.
TYPED_TEST(CanvasViews, TooltipPrintsTheSizeOnTheBasisTheViewWeighsBy) {
    auto view = this->shown();
    FileNode* movies = child(this->state->rootNode(), "Movies");
    FileNode* clip = child(movies, "clip.mp4");
    ASSERT_NE(movies->formattedBytes(), movies->formattedBytesOnDisk());
    auto* tooltip = view->template findChild<HoverTooltip*>();
    struct Case {
        SizeMode mode;
        QString folderLine;
    } cases[] = {
        {SizeMode::logical, QString::fromStdString(movies->formattedBytes()) + " · 2 files"},
        {SizeMode::disk, QString::fromStdString(movies->formattedBytesOnDisk()) + " · 2 files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.rawValue().toStdString());
        if (this->state->sizeMode() != c.mode) {
            QSignalSpy spy(view.get(), &TypeParam::View::layoutApplied);
            this->state->setSizeMode(c.mode);
            ASSERT_TRUE(spy.wait(30000));
        }
        QTest::mouseMove(view.get(), QPoint(1, 1));  // a move to where the pointer already is is no move
        QTest::mouseMove(view.get(), this->on(*view, movies));
        ASSERT_EQ(view->hoveredID(), movies->id());
        EXPECT_EQ(tooltip->detailLine(), c.folderLine);
        if (auto at = TypeParam::pointOn(*view, clip)) {
            QTest::mouseMove(view.get(), *at);
            ASSERT_EQ(view->hoveredID(), clip->id());
            EXPECT_EQ(tooltip->detailLine(), QString::fromStdString(c.mode == SizeMode::disk ? clip->formattedBytesOnDisk()
                                                                                              : clip->formattedBytes()));
        }
    }
}

TYPED_TEST(CanvasViews, AccessibilityBeforeAndAfterTheFirstLayout) {
    auto view = std::make_unique<typename TypeParam::View>(*this->state);
    const std::string label = TypeParam::label;
    EXPECT_EQ(view->accessibleName().toStdString(), label + this->state->rootNode()->name().data() + ", " +
                                                        this->state->rootNode()->formattedBytes());
    EXPECT_EQ(view->accessibleDescription().toStdString(), std::string("0") + TypeParam::valueSuffix);
    QSignalSpy spy(view.get(), &TypeParam::View::layoutApplied);
    view->resize(700, 500);
    view->show();
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_EQ(view->accessibleDescription().toStdString(),
              std::to_string(TypeParam::count(*view)) + TypeParam::valueSuffix);

    AppState empty;
    typename TypeParam::View none(empty);
    none.resize(300, 200);
    none.show();
    EXPECT_EQ(none.accessibleName().toStdString(), label + "scan, 0 bytes");
}

TYPED_TEST(CanvasViews, NoHoverOrClickOnALayoutMadeForAnotherSize) {
    auto view = this->shown();
    FileNode* movies = child(this->state->rootNode(), "Movies");
    const QPoint at = this->on(*view, movies);
    view->resize(view->width() + 40, view->height() + 30);
    ASSERT_FALSE(view->showsCurrentLayout());
    QTest::mouseMove(view.get(), at);
    EXPECT_FALSE(view->hoveredID());
    EXPECT_FALSE(view->template findChild<HoverTooltip*>()->isVisible());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(this->state->focusNode(), this->state->rootNode());  // not drilled into
    // Once the new layout is in, the item answers again.
    QSignalSpy spy(view.get(), &TypeParam::View::layoutApplied);
    ASSERT_TRUE(spy.wait(30000));
    const QPoint now = this->on(*view, movies);
    QTest::mouseMove(view.get(), now);
    EXPECT_EQ(view->hoveredID(), movies->id());
}

TEST(CanvasViewsHost, EachVisualisationHasItsView) {
    ScopedHome home;
    AppState state;
    VisualizerHostView host(state);
    host.resize(900, 600);
    host.show();
    const struct {
        VisualizerType type;
        const char* className;
    } cases[] = {{VisualizerType::sunburst, "kestrova::SunburstView"}, {VisualizerType::flame, "kestrova::FlameView"},
                   {VisualizerType::bubbles, "kestrova::BubblesView"},
                   {VisualizerType::mindMap, "kestrova::MindMapView"}};
    for (const auto& c : cases) {
        state.setVisualizer(c.type);
        QCoreApplication::processEvents();
        ASSERT_TRUE(host.currentVisualisation());
        EXPECT_STREQ(host.currentVisualisation()->metaObject()->className(), c.className);
    }
}

}  // namespace

namespace {

BubblesLayout::BubbleNode circle(int64_t id, double r, QPointF c, std::vector<BubblesLayout::BubbleNode> kids = {}) {
    return {nullptr, {id, r, c}, std::move(kids)};
}

}  // namespace

TEST(BubblesViewGeometry, FlattenOrderAndFitScale) {
    const auto flat = BubblesView::flatten({circle(1, 10, {}, {circle(3, 2, {}), circle(4, 2, {})}), circle(2, 5, {})});
    std::vector<int64_t> ids;
    for (const auto& c : flat) ids.push_back(c.bubble.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{2, 1, 4, 3}));  // a parent before its nested circles

    const struct {
        QRectF bounds;
        QSizeF canvas;
        double scale;
    } cases[] = {
        {QRectF(-50, -25, 100, 50), QSizeF(540, 340), 5},
        {QRectF(0, 0, 0.5, 0.5), QSizeF(140, 240), 100},  // bounds under 1 count as 1
        {QRectF(0, 0, 10, 10), QSizeF(30, 300), 0},       // no room left: nothing
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(BubblesView::fitScale(c.bounds, c.canvas), c.scale);

    BubblesView::Rendering r;
    r.center = QPointF(270, 170);
    r.scale = 5;
    r.bounds = QRectF(-50, -25, 100, 50);
    EXPECT_EQ(BubblesView::mappedCenter(r, {1, 10, QPointF(0, 0)}), QPointF(270, 170));
    EXPECT_EQ(BubblesView::mappedCenter(r, {1, 10, QPointF(10, -5)}), QPointF(320, 145));
}

TEST(CanvasViewsEdges, NestedBubblesSmallCanvasTallSunburstAndNoMindMapCard) {
    ScopedHome home;
    TempDir data;
    data.writeFile("only/big.bin", std::string(300000, 'b'));
    data.writeFile("only/small.bin", std::string(100000, 's'));
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    FileNode* only = child(state.rootNode(), "only");
    FileNode* big = child(only, "big.bin");

    // A lone subfolder is one large circle with its own children drawn over it; the pointer over
    // a nested circle hovers that one, not its parent.
    BubblesView bubbles(state);
    QSignalSpy applied(&bubbles, &BubblesView::layoutApplied);
    bubbles.resize(620, 520);
    bubbles.show();
    ASSERT_TRUE(applied.count() > 0 || applied.wait(30000));
    ASSERT_EQ(bubbles.rendering()->all.size(), 3u);
    EXPECT_EQ(bubbles.rendering()->all[0].node, only);
    std::optional<QPoint> onBig;
    for (const auto& c : bubbles.rendering()->all)
        if (c.node == big) onBig = (BubblesView::mappedCenter(*bubbles.rendering(), c.bubble) + QPointF(10, 10)).toPoint();
    ASSERT_TRUE(onBig);
    QTest::mouseMove(&bubbles, *onBig);
    EXPECT_EQ(bubbles.hoveredID(), big->id());
    QTest::mouseMove(&bubbles, QPoint(310, 30 + 10 + 4));  // inside the large circle's top, above the nested ones
    EXPECT_EQ(bubbles.hoveredID(), only->id());

    // A canvas whose shorter side is 100 or less lays nothing out.
    BubblesView small(state);
    small.resize(400, 120);
    small.show();
    EXPECT_TRUE(small.showsCurrentLayout());
    EXPECT_TRUE(small.rendering()->all.empty());
    EXPECT_FALSE(small.isComputingLayout());

    // A canvas taller than wide centres the sunburst in its top square.
    SunburstView sunburst(state);
    sunburst.resize(320, 620);
    EXPECT_EQ(sunburst.chartCenter(), QPointF(150, 150));
    EXPECT_TRUE(sunburst.layoutKey().startsWith(QString::number(state.rootNode()->id()) + "-300x600-" + state.sizeMode().rawValue() + "-"));

    // The mind map computes without the progress card.
    MindMapView mind(state);
    QSignalSpy mindApplied(&mind, &MindMapView::layoutApplied);
    mind.resize(600, 400);
    mind.show();
    EXPECT_FALSE(mind.isComputingLayout());
    ASSERT_TRUE(mindApplied.count() > 0 || mindApplied.wait(30000));
    EXPECT_FALSE(mind.isComputingLayout());
    EXPECT_EQ(mind.centre(), QPointF(40, 190));
}

TEST(CanvasViewsLabels, FlameOver34PointsMindMapOver14PointsOfArc) {
    const struct {
        double width;
        bool label;
    } flame[] = {{2, false}, {34, false}, {34.01, true}, {496, true}};
    for (const auto& c : flame) EXPECT_EQ(FlameView::showsLabel(QRectF(4, 8, c.width, 31)), c.label) << c.width;

    const struct {
        double outer, arcPoints;
        bool label;
    } mind[] = {{78, 14, false}, {78, 14.01, true}, {218, 13.9, false}, {218, 300, true}};
    for (const auto& c : mind) {
        MindMapLayout::Band band;
        band.outer = c.outer;
        band.start = -0.3;
        band.end = band.start + c.arcPoints / c.outer;
        EXPECT_EQ(MindMapView::showsLabel(band), c.label) << c.outer << " " << c.arcPoints;
    }
}

TEST(CanvasViewsLabels, NamesAreCutShortToTheRoomOfTheirItem) {
    const QFont font = Typography::systemFont(9);
    const QFontMetricsF metrics(font);
    const QString longName = QStringLiteral("libcudnn_engines_precompiled.so.9");
    const QString ellipsis = QStringLiteral("\u2026");
    const struct {
        QString text;
        double width;
        const char* shape;  // "whole", "short" or "none"
    } cases[] = {{QStringLiteral("lib"), 60, "whole"}, {longName, metrics.horizontalAdvance(longName) + 1, "whole"},
                 {longName, 60, "short"}, {longName, 28, "short"}, {longName, 4, "none"}, {longName, 0, "none"},
                 {longName, -5, "none"}, {QString(), 60, "none"}};
    for (const auto& c : cases) {
        const QString label = VisualizationCanvas::fittedLabel(c.text, font, c.width);
        const std::string shape = c.shape;
        if (shape == "whole") {
            EXPECT_EQ(label, c.text) << c.width;
        }
        if (shape == "none") {
            EXPECT_TRUE(label.isEmpty()) << c.width;
        }
        if (shape == "short") {
            EXPECT_TRUE(label.endsWith(ellipsis) && label.size() > 1) << label.toStdString();
            EXPECT_TRUE(c.text.startsWith(label.chopped(1))) << label.toStdString();
        }
        EXPECT_LE(metrics.horizontalAdvance(label), std::max(0.0, c.width)) << c.width;
    }
    EXPECT_DOUBLE_EQ(BubblesView::labelWidth(30), 52);

    // A flame graph of a folder whose children have long names: every label fits its rectangle.
    ScopedHome home;
    TempDir data;
    for (int i = 0; i < 12; ++i)
        data.writeFile("lib/a-rather-long-library-name-number-" + std::to_string(i) + ".so", std::string(1000 + 500 * i, 'x'));
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    FlameView flame(state);
    QSignalSpy applied(&flame, &FlameView::layoutApplied);
    flame.resize(700, 300);
    flame.show();
    ASSERT_TRUE(applied.count() > 0 || applied.wait(30000));
    int labelled = 0, shortened = 0;
    for (const auto& s : flame.rects()) {
        if (!FlameView::showsLabel(s.rect)) continue;
        const QString label = FlameView::labelFor(s);
        ++labelled;
        if (label != AppState::displayPath(s.node->name())) ++shortened;
        EXPECT_LE(metrics.horizontalAdvance(label), s.rect.width() - 2 * FlameView::kLabelInset) << label.toStdString();
    }
    EXPECT_GT(labelled, 0);
    EXPECT_GT(shortened, 0);
}

TEST(CanvasViewsLabels, MindMapSpokesStayInTheirWedgeAndLabelsAlongTheirArc) {
    const struct {
        double inner, outer, arc, weight;
        double width;
    } spokes[] = {
        {8, 78, M_PI, 1, 0.9 * 78},                 // the only child of the shown folder: its share decides
        {8, 78, M_PI / 4, 0.25, 0.9 * 78 * 0.25},    // a quarter of the half disc
        {148, 218, 0.05, 1, 0.9 * 0.05 * 183},     // the only child of a narrow folder: its wedge decides
        {78, 148, 0.02, 0.5, 0.9 * 0.02 * 113},    // half of a narrow folder
        {148, 218, 0.0001, 0.001, 1},              // never under one point
    };
    for (const auto& c : spokes) {
        MindMapLayout::Band band;
        band.inner = c.inner;
        band.outer = c.outer;
        band.start = 0.2;
        band.end = band.start + c.arc;
        band.weight = c.weight;
        EXPECT_NEAR(MindMapView::spokeWidth(band), c.width, 1e-9) << c.inner << " " << c.arc;
        EXPECT_NEAR(MindMapView::labelWidth(band), c.arc * (c.inner + c.outer) / 2 - 4, 1e-9);
    }
}

TEST(CanvasViewsLabels, FlameLegendSitsBottomLeftAndReadsOnTheWash) {
    ScopedHome home;
    AppState empty;  // the slate palette: a dark wash whatever the theme
    ASSERT_EQ(empty.palette(), AppPalette::slate);
    FlameView view(empty);
    QPalette light = view.palette();  // the light theme's dark text
    light.setColor(QPalette::WindowText, Qt::black);
    view.setPalette(light);
    view.resize(700, 300);
    view.show();
    EXPECT_EQ(FlameView::legend(), QStringLiteral("Depth increases downward \u00b7 width is proportional to size"));
    const QImage shot = view.grab().toImage();
    const QColor wash = shot.pixelColor(shot.width() / 2, 3);
    // The lightest ink in an area, above the wash's own lightness; 0 where nothing is drawn.
    auto ink = [&](QRect area) {
        double most = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (shot.pixelColor(x, y) != wash)
                    most = std::max(most, shot.pixelColor(x, y).lightnessF() - wash.lightnessF() + 1e-3);
        return most;
    };
    EXPECT_GT(ink(QRect(6, 300 - 24, 60, 18)), 0.2);     // the legend's start, 6 in from the corner, light on dark
    EXPECT_EQ(ink(QRect(500, 300 - 24, 190, 24)), 0);   // it does not run to the right edge
    EXPECT_EQ(ink(QRect(0, 300 - 5, 700, 5)), 0);       // nor into the bottom padding
}

TEST(CanvasViewsLabels, InkReadsOnEveryWash) {
    const QColor slate = QColor::fromRgbF(0.063f, 0.071f, 0.082f), forest = QColor::fromHsvF(0.28f, 0.18f, 0.93f);
    const QColor darkThemeText(Qt::white), lightThemeText = QColor::fromRgbF(0.1f, 0.1f, 0.1f);
    const struct {
        const char* what;
        QColor wash, themeText, ink;
    } cases[] = {
        {"dark theme on slate", slate, darkThemeText, darkThemeText},
        {"light theme on slate", slate, lightThemeText, Qt::white},
        {"light theme on forest", forest, lightThemeText, lightThemeText},
        {"dark theme on forest", forest, darkThemeText, Qt::black},
        {"light theme on its own white", Qt::white, lightThemeText, lightThemeText},
    };
    for (const auto& c : cases) EXPECT_EQ(VisualizationCanvas::inkOn(c.wash, c.themeText), c.ink) << c.what;
}

TEST(SunburstRings, DeepLayoutsShareTheRoomLeftByTheHole) {
    const double m = 400;  // hole and rings of 50; the centre sits 200 below the top
    const struct {
        int deepest;
        double width;
    } cases[] = {{0, 50}, {2, 50}, {3, 37.5}, {6, 150.0 / 7}};
    for (const auto& c : cases) {
        std::vector<SunburstLayout::Slice> slices;
        for (int k = 0; k <= c.deepest; ++k) slices.push_back({k + 1, 50.0 * (k + 1), 50.0 * (k + 2), 0, 1, k});
        SunburstView::fitRings(slices, m);
        for (const auto& s : slices) {
            EXPECT_DOUBLE_EQ(s.innerRadius, 50 + s.depth * c.width) << c.deepest;
            EXPECT_DOUBLE_EQ(s.outerRadius, s.innerRadius + c.width) << c.deepest;
        }
        EXPECT_LE(slices.back().outerRadius, m / 2 + 1e-9);
    }
}

TEST(SunburstRings, AFolderTooNarrowToShowKeepsItsDeepRingsWidthsAndTheSelectionMark) {
    ScopedHome home;
    TempDir data;
    data.writeFile("big.bin", std::string(1'000'000, 'b'));
    data.writeFile("a/b/c/d/tiny", "t");  // "a" spans a millionth of the turn: 12 o'clock
    AppState state;
    state.setSizeMode(SizeMode::logical);
    // The canvas 400 × 300: centre (200, 150), m/2 = 150.
    const auto view = scannedSunburst(state, data.path(), QSize(420, 320));
    ASSERT_TRUE(view);
    // big.bin alone: neither a nor anything beneath it could be drawn.
    ASSERT_EQ(view->slices().size(), 1u);
    // The rings are as wide as with all five of them laid out: the hole keeps 37.5 and the
    // rings share the 112.5 left.
    EXPECT_DOUBLE_EQ(view->slices().front().innerRadius, 37.5);
    EXPECT_DOUBLE_EQ(view->slices().front().outerRadius, 60);

    // The selected file is marked where its slice lies, in the outermost ring straight up.
    FileNode* tiny = child(child(child(child(child(state.rootNode(), "a"), "b"), "c"), "d"), "tiny");
    ASSERT_TRUE(tiny);
    const QImage before = view->grab().toImage();
    state.select(tiny);
    const QImage after = view->grab().toImage();
    QRect changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    ASSERT_FALSE(changed.isEmpty());
    const QPoint centre = (view->chartCenter() + QPointF(10, 10)).toPoint();
    EXPECT_GE(changed.left(), centre.x() - 3);
    EXPECT_LE(changed.right(), centre.x() + 3);
    EXPECT_GE(changed.top(), centre.y() - 150 - 2);
    EXPECT_LE(changed.bottom(), centre.y() - 127 + 2);
}

TEST(SunburstRings, HoverWhereSlicesAreTooNarrowToLayOutFindsTheSliceOfTheWholeLayout) {
    // 300 folders of a file each, 300 files beside them and 300 more beside a big file in a
    // folder, every one under a fifth of a pixel at the rim, after one big file.
    ScopedHome home;
    TempDir data;
    data.writeFile("big.bin", std::string(3'000'000, 'b'));
    data.writeFile("many/m.bin", std::string(1'000'000, 'm'));
    for (int i = 0; i < 300; ++i) {
        const std::string bytes(size_t(600 + (i * 37) % 101), 'f');
        data.writeFile("n" + std::to_string(i) + "/f", bytes);
        data.writeFile("t" + std::to_string(i), bytes);
        data.writeFile("many/t" + std::to_string(i), bytes);
    }
    AppState state;
    state.setSizeMode(SizeMode::logical);
    const auto view = scannedSunburst(state, data.path(), QSize(420, 320));  // canvas 400 × 300
    ASSERT_TRUE(view);
    ASSERT_EQ(view->slices().size(), 3u);  // big.bin, many and m.bin

    auto whole = SunburstLayout::layout(*state.rootNode(), {}, 37.5, 37.5, 6);
    ASSERT_EQ(whole.size(), 1203u);
    SunburstView::fitRings(whole, 300);
    const auto rings = SunburstLayout::rings(whole);
    const QPointF centre = view->chartCenter() + QPointF(10, 10);
    int files = 0;
    for (const double r : {20.0, 60.0, 80.0, 93.0, 111.0, 130.0})
        for (int k = 0; k < 720; ++k) {
            const double theta = SunburstLayout::twoPi * k / 720;
            const QPoint p = (centre + r * QPointF(std::cos(theta), std::sin(theta))).toPoint();
            const QPointF d = QPointF(p) - centre;
            const auto index = SunburstLayout::hit(whole, rings, d.x(), d.y());
            const std::optional<int64_t> expected = index ? std::optional(whole[*index].id) : std::nullopt;
            QTest::mouseMove(view.get(), p);
            ASSERT_EQ(view->hoveredID(), expected) << "at " << p.x() << "," << p.y();
            if (expected && !state.node(*expected)->isDirectory()) ++files;
        }
    EXPECT_GT(files, 200);  // most points on the narrow items found a file
}

TEST(SunburstRings, ATurnOfFilesTooNarrowToDrawIsNoEmptyFolder) {
    // 3,000 equal files: each spans under a quarter of a pixel at the rim, so none is laid out,
    // yet the folder is not empty and the canvas says nothing.
    ScopedHome home;
    TempDir data;
    for (int i = 0; i < 3000; ++i) data.writeFile("f" + std::to_string(i), "0123456789");
    AppState state;
    state.setSizeMode(SizeMode::logical);
    const auto view = scannedSunburst(state, data.path(), QSize(220, 220));  // canvas 200 × 200
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->slices().empty());
    const QImage shown = view->grab().toImage();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) ASSERT_EQ(shown.pixel(x, y), shown.pixel(0, 0)) << x << "," << y;
}

TEST(SunburstRings, TheSeventhRingStaysOnTheCanvasAndAnswersTheMouse) {
    ScopedHome home;
    TempDir data;
    data.writeFile("a/b/c/d/e/f/g/h/deep.bin", std::string(4000, 'd'));
    AppState state;
    const auto view = scannedSunburst(state, data.path(), QSize(420, 320));  // canvas 400 × 300: centre (200, 150)
    ASSERT_TRUE(view);
    ASSERT_EQ(view->slices().size(), 7u);  // a to g: the shown folder's children and six levels more
    EXPECT_DOUBLE_EQ(view->slices().front().innerRadius, 37.5);  // the hole keeps an eighth of 300
    for (const auto& s : view->slices()) EXPECT_LE(s.outerRadius, 150 + 1e-9) << s.depth;
    // Straight up through the outermost ring, still inside the canvas.
    const auto& g = view->slices().back();
    const QPoint top = (view->chartCenter() - QPointF(0, (g.innerRadius + g.outerRadius) / 2) + QPointF(10, 10)).toPoint();
    ASSERT_GE(top.y(), 10);
    QTest::mouseMove(view.get(), top);
    EXPECT_EQ(view->hoveredID(), g.id);
    FileNode* gNode = state.node(g.id);
    ASSERT_TRUE(gNode);
    EXPECT_EQ(gNode->name(), "g");
}
