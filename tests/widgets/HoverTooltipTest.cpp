/*
 * Scans a small temporary tree and checks HoverTooltip against its nodes. The text is the item's
 * name, then a caller-given detail or else its size, with a file count for folders. present
 * centres the tip off an anchor point and clamps it inside the parent canvas. The tip lets mouse
 * events through, and dismiss hides it.
 */
#include "widgets/HoverTooltip.h"

#include "support/TempDir.h"
#include "widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

class HoverTooltipTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.writeFile("One/only.txt", std::string(2048, 'o'));
        data.writeFile("Two/a.txt", std::string(1024, 'a'));
        data.writeFile("Two/b.txt", std::string(1024, 'b'));
        data.writeFile("plain.bin", std::string(1536, 'p'));
        state = std::make_unique<AppState>();
        state->startScan(data.path());
        waitForScan(*state);
        // node() looks names up under the scan's root, so the scan has to be finished and present
        // first.
        ASSERT_TRUE(state->hasScan());
    }

    FileNode* node(std::string_view name) const { return child(state->rootNode(), name); }

    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state;
};

TEST_F(HoverTooltipTest, TextNamesTheItemThenItsDetail) {
    struct Case {
        std::string_view node;
        std::optional<QString> detail;
        QString expected;
    };
    // One holds 2048 bytes (2.0 KB, 1 file); Two holds 1024 + 1024 bytes (2.0 KB, 2 files);
    // plain.bin is a file of 1536 bytes (1.5 KB), so it gets no count.
    const Case cases[] = {
        {"One", std::nullopt, "One\n2.0 KB · 1 files"},  // the word stays plural
        {"Two", std::nullopt, "Two\n2.0 KB · 2 files"},
        {"plain.bin", std::nullopt, "plain.bin\n1.5 KB"},
        {"Two", QString("3 micro files totaling 12.0 KB"), "Two\n3 micro files totaling 12.0 KB"},
    };
    for (const Case& c : cases) EXPECT_EQ(HoverTooltip::text(*node(c.node), c.detail), c.expected) << c.node;
}

TEST_F(HoverTooltipTest, CentredOffTheAnchorAndKeptInsideTheCanvas) {
    QWidget canvas;
    canvas.resize(400, 300);
    HoverTooltip tip(&canvas);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TransparentForMouseEvents));

    tip.present(*node("plain.bin"), std::nullopt, QPoint(100, 80));
    EXPECT_TRUE(tip.isVisibleTo(&canvas));
    // Anchored at (100, 80), the centre lands at about (112, 92), 12 pixels right and down,
    // allowing one pixel for rounding.
    EXPECT_LE(std::abs(tip.geometry().center().x() - 112), 1);
    EXPECT_LE(std::abs(tip.geometry().center().y() - 92), 1);

    // An anchor at the canvas's bottom-right corner and one beyond its top-left both push the
    // whole tip back inside the 400×300 canvas.
    tip.present(*node("plain.bin"), std::nullopt, QPoint(398, 298));
    EXPECT_TRUE(canvas.rect().contains(tip.geometry()));
    tip.present(*node("plain.bin"), std::nullopt, QPoint(-40, -40));
    EXPECT_TRUE(canvas.rect().contains(tip.geometry()));

    tip.dismiss();
    EXPECT_FALSE(tip.isVisibleTo(&canvas));
}

}  // namespace
