#include "visualisations/ListViewsFixture.h"

using namespace kestrova;
using kestrova::test::ListViewsFixture;

TEST(AgeBarChart, BarsBrightnessAndLabels) {
    const QSizeF canvas(300, 200);
    // One bucket: the whole width but 3 points, 90 % high, full brightness.
    EXPECT_EQ(AgeBarChart::barRect(0, 1, canvas, 10, 10), QRectF(0, 20, 297, 180));
    EXPECT_EQ(AgeBarChart::barColor(1.0).valueF(), 1.0f);
    // An empty month still stands 1 point high, in the darkest colour.
    EXPECT_EQ(AgeBarChart::barRect(2, 3, canvas, 0, 500).height(), 1.0);
    EXPECT_EQ(AgeBarChart::barRect(2, 3, canvas, 0, 500).left(), 200.0);
    EXPECT_EQ(AgeBarChart::barColor(0.0).valueF(), 0.0f);
    // Too many months for the width: the bars vanish, the labels stay.
    EXPECT_EQ(AgeBarChart::barRect(0, 200, canvas, 1, 1).width(), 0.0);
    std::vector<std::size_t> labelled;
    for (std::size_t i = 0; i < 13; ++i)
        if (AgeBarChart::isLabelled(i)) labelled.push_back(i);
    EXPECT_EQ(labelled, (std::vector<std::size_t>{0, 6, 12}));
}
