#include "widgets/BrandMark.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

TEST(BrandMarkTest, ImagesHaveExactlyTheAskedPixels) {
    EXPECT_EQ(BrandMark::image().size(), QSize(1024, 1024));
    EXPECT_EQ(BrandMark::image(32).size(), QSize(32, 32));
    EXPECT_EQ(BrandMark::image(32).devicePixelRatio(), 1.0);
    EXPECT_TRUE(BrandMark::image(0).isNull());
    EXPECT_EQ(BrandMark::topColor(), QColor(139, 92, 246));
    EXPECT_EQ(BrandMark::bottomColor(), QColor(34, 211, 238));
    EXPECT_FALSE(BrandMark::icon().isNull());
}

TEST(BrandMarkTest, GradientRunsFromPurpleTopLeftToTealBottomRight) {
    const QImage img = BrandMark::image(128);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);  // outside the rounded tile
    const QColor topLeft = img.pixelColor(16, 16);
    const QColor bottomRight = img.pixelColor(112, 112);
    EXPECT_EQ(topLeft.alpha(), 255);
    EXPECT_LT(topLeft.green(), 130);
    EXPECT_GT(bottomRight.green(), 170);
    EXPECT_EQ(img.pixelColor(64, 64), QColor(Qt::white));     // the centre dot
    EXPECT_EQ(img.pixelColor(64, 68), QColor(63, 63, 70));    // the hub around it
    EXPECT_EQ(img.pixelColor(80, 56), QColor(139, 92, 246));  // inside the wedge, right of twelve o'clock
    EXPECT_EQ(img.pixelColor(48, 72), QColor(Qt::white));     // the disk where the wedge does not reach
}

TEST(BrandMarkTest, AWideCanvasCentresTheDiskAndFillsTheRestWithTheGradient) {
    QImage img(400, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        BrandMark::paint(p, QRectF(0, 0, 400, 200));
    }
    // Left and right of the centred 200 × 200 square the tile still shows its gradient.
    for (int x : {20, 380}) {
        EXPECT_EQ(img.pixelColor(x, 100).alpha(), 255) << x;
        EXPECT_NE(img.pixelColor(x, 100), QColor(Qt::white)) << x;
    }
    EXPECT_EQ(img.pixelColor(147, 100), QColor(Qt::white));  // the disk, left of the centre
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);               // the rounded corner spans the whole canvas
}

TEST(BrandMarkTest, TheWidgetIsNamedForAssistiveTechnology) {
    BrandMark mark;
    EXPECT_EQ(mark.accessibleName(), "Kestrova");
}

}  // namespace
