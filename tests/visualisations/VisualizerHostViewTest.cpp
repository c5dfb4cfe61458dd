#include "visualisations/ListViewsFixture.h"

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
