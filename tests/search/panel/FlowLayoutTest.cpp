// The wrapping layout of the filter chips: where rows break, where each chip goes, the size the
// rows need, and the same breaks inside bounds that do not start at 0.
#include "search/panel/FlowLayout.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Returns a fixed size hint, so every size and place below follows only from the numbers in the
// test and not from any style.
struct FixedWidget : QWidget {
    explicit FixedWidget(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }
    QSize size_;
};

TEST(FlowLayoutTest, RowsBreakAndPlaceAsTheSizeSays) {
    struct Case {
        const char* name;
        std::optional<int> width;
        QRect bounds;
        std::vector<QSize> sizes;
        std::vector<QPoint> places;
        QSize size;
    };
    // Spacing is 5 throughout. In "three 40s in 100" the second chip starts at 40+5=45, and a
    // third would end at 90+40=130 > 100, so it wraps to y=24+5=29 below the row's tallest chip.
    // "exact fit" keeps 40+5+40=85 on one row. A chip wider than the bounds takes a row alone. No
    // width gives the content's own width, 130. No chips give height 0.
    const Case cases[] = {
        {"three 40s in 100", 100, {0, 0, 100, 200}, {{40, 20}, {40, 24}, {40, 20}}, {{0, 0}, {45, 0}, {0, 29}}, {100, 24 + 5 + 20}},
        {"bounds offset", 100, {30, 10, 100, 200}, {{40, 20}, {40, 24}, {40, 20}}, {{30, 10}, {75, 10}, {30, 39}}, {100, 49}},
        {"exact fit", 85, {0, 0, 85, 100}, {{40, 20}, {40, 20}}, {{0, 0}, {45, 0}}, {85, 20}},
        {"too wide sits alone", 100, {0, 0, 100, 200}, {{30, 20}, {150, 20}, {30, 20}}, {{0, 0}, {0, 25}, {0, 50}}, {100, 70}},
        {"unbounded", std::nullopt, {0, 0, 10000, 100}, {{40, 20}, {40, 20}, {40, 20}}, {{0, 0}, {45, 0}, {90, 0}}, {130, 20}},
        {"empty", 100, {0, 0, 100, 100}, {}, {}, {100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlowLayout::sizeThatFits(c.width, c.sizes, 5), c.size);
        EXPECT_EQ(FlowLayout::placeSubviews(c.bounds, c.sizes, 5), c.places);
    }
}

TEST(FlowLayoutTest, AsALayoutItsHeightFollowsItsWidth) {
    QWidget host;
    auto* flow = new FlowLayout(5, &host);
    std::vector<QWidget*> chips;
    for (int i = 0; i < 3; ++i) {
        chips.push_back(new FixedWidget({40, 20}, &host));
        flow->addWidget(chips.back());
    }
    EXPECT_TRUE(flow->hasHeightForWidth());
    // Three 40-wide chips fit one row of 20 at width 130. At 100 they need two rows, 20+5+20=45,
    // and at 40 three rows, 70.
    EXPECT_EQ(flow->heightForWidth(130), 20);
    EXPECT_EQ(flow->heightForWidth(100), 45);
    EXPECT_EQ(flow->heightForWidth(40), 70);
    EXPECT_EQ(flow->minimumSize(), QSize(40, 20));
    // Bounds starting at x=10 shift every chip by 10: the second sits at 10+45=55, and the third
    // wraps to y=25.
    flow->setGeometry(QRect(10, 0, 100, 45));
    EXPECT_EQ(chips[0]->geometry(), QRect(10, 0, 40, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(55, 0, 40, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(10, 25, 40, 20));
}

}  // namespace
