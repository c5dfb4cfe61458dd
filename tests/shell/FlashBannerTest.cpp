/*
 * Tests for FlashBanner: a click anywhere on it runs the dismiss callback, and setText replaces
 * the message in the same widget. An ordinary long message is cut after two lines, while a banner
 * marked as a failure wraps within its maximum width and shows its whole text.
 */
#include "shell/ScreenTestSupport.h"

using namespace kestrova;

TEST(FlashBannerTest, AClickAnywhereDismissesAndNewTextReplacesInPlace) {
    int dismissed = 0;
    FlashBanner banner(QStringLiteral("Saved"), [&] { ++dismissed; });
    banner.show();
    const QRect r = banner.rect();
    // The check mark, the text and the cross all dismiss alike.
    const QPoint points[] = {{10, r.height() / 2}, r.center(), {r.width() - 12, r.height() / 2}};
    for (const QPoint& at : points) {
        SCOPED_TRACE(at.x());
        const int before = dismissed;
        QTest::mouseClick(&banner, Qt::LeftButton, {}, at);
        EXPECT_EQ(dismissed, before + 1);
    }

    banner.setText(QStringLiteral("Staged report.pdf for the Trash"));
    EXPECT_EQ(banner.findChild<QLabel*>(QStringLiteral("message"))->text(), QStringLiteral("Staged report.pdf for the Trash"));
    // The three clicks only ran the callback: the banner is still visible, and setText leaves the
    // count at 3.
    EXPECT_EQ(dismissed, 3);
    EXPECT_TRUE(banner.isVisible());
}

TEST(FlashBannerTest, ALongMessageIsCutAfterTwoLines) {
    const QString sentence = QStringLiteral("This message goes on for quite a while to make the banner wrap. ");
    FlashBanner oneLine(QStringLiteral("Short"), [] {});
    FlashBanner longOne(sentence + sentence + sentence, [] {});
    longOne.resize(longOne.sizeHint());
    auto* message = longOne.findChild<TextLabel*>(QStringLiteral("message"));
    const int line = message->fontMetrics().lineSpacing();
    // At most two lines: the long banner may be taller than the one-line banner by one line
    // spacing, plus 1 px.
    EXPECT_LE(longOne.sizeHint().height(), oneLine.sizeHint().height() + line + 1);
    EXPECT_TRUE(message->isTruncated());
}

// A failure's reason comes last: in a window narrower than the banner would like, and however
// long the text, it wraps within the width it is given and shows to its end.
TEST(FlashBannerTest, AFailureWrapsWithinItsWidthAndShowsItsReason) {
    const QString failure = QStringLiteral("Moved 2 items to Trash. 3 items could not be moved. Cannot move "
                                           "/home/someone/projects/an-old-checkout/build/intermediate/objects to the "
                                           "Trash: Permission denied.");
    // Each width builds a fresh failure banner; the message must fit within that width and never
    // be truncated.
    for (const int widest : {900, 360}) {
        SCOPED_TRACE(widest);
        FlashBanner banner(failure, [] {});
        banner.setFailure(true);
        banner.setMaximumWidth(widest);
        banner.adjustSize();
        auto* message = banner.findChild<TextLabel*>(QStringLiteral("message"));
        EXPECT_LE(banner.width(), widest);
        EXPECT_FALSE(message->isTruncated());
        // The label is at least as tall as heightForWidth asks at its actual width, so no wrapped
        // line is clipped.
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        EXPECT_GE(banner.height(), message->height());
    }
}
