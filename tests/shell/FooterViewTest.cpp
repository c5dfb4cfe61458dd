/*
 * Tests that the footer's size-basis picker writes AppState's size mode when a segment is clicked,
 * follows changes made elsewhere, and shows the stored choice after a new AppState is built under
 * the same scoped home.
 */
#include "shell/ScreenTestSupport.h"

using namespace kestrova;
using kestrova::test::ScopedHome;

TEST(FooterViewTest, PickerWritesTheSizeBasisAndFollowsIt) {
    ScopedHome home;
    auto app = std::make_unique<AppState>();
    ASSERT_EQ(app->sizeMode(), SizeMode::disk);
    {
        // The footer lives in its own block so it is destroyed before the AppState it was given is
        // reset.
        FooterView footer(*app);
        footer.resize(300, 50);
        // Asked for 50 px of height, the footer stays at 34 px.
        EXPECT_EQ(footer.height(), 34);
        auto* picker = footer.findChild<SegmentedControl*>(QStringLiteral("sizeBasisPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->width(), 240);
        EXPECT_EQ(picker->segment(0)->text(), QStringLiteral("Logical size"));
        EXPECT_EQ(picker->segment(1)->text(), QStringLiteral("Size on disk"));
        EXPECT_TRUE(picker->segment(1)->isChecked());

        QTest::mouseClick(picker->segment(0), Qt::LeftButton);
        EXPECT_EQ(app->sizeMode(), SizeMode::logical);
        EXPECT_TRUE(picker->segment(0)->isChecked());
        EXPECT_FALSE(picker->segment(1)->isChecked());

        // A change made elsewhere shows at once.
        app->setSizeMode(SizeMode::disk);
        EXPECT_TRUE(picker->segment(1)->isChecked());
        // Leaves logical chosen, so the relaunch below has a value other than the default disk to
        // restore.
        QTest::mouseClick(picker->segment(0), Qt::LeftButton);
    }
    // After a relaunch the picker shows the stored choice.
    app.reset();
    app = std::make_unique<AppState>();
    EXPECT_EQ(app->sizeMode(), SizeMode::logical);
    FooterView footer(*app);
    EXPECT_TRUE(footer.findChild<SegmentedControl*>()->segment(0)->isChecked());
}
