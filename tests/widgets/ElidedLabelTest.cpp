/*
 * Checks that ElidedLabel::fitLines splits a long path over at most the given number of lines,
 * each no wider than the width, cutting it in the middle or at the end as asked. Text that already
 * fits comes back as it is.
 */
#include "widgets/ElidedLabel.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

TEST(ElidedLabelTest, PathsWrapAnywhereAndLoseTheirMiddle) {
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const double width = 120;
    const QString path = "/home/someone/Projects/kestrova/build/output/very/deep/folder/structure/file.txt";

    const QStringList lines = ElidedLabel::fitLines(path, font, width, 2, Qt::ElideMiddle);
    ASSERT_EQ(lines.size(), 2);
    // The half pixel of slack allows for rounding, since QFontMetricsF measures advances in
    // fractions of a pixel.
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
    const QString joined = lines.join(QString());
    // U+2026 is the horizontal ellipsis; with ElideMiddle it appears while both the leading
    // folders and the file name survive.
    EXPECT_TRUE(joined.contains(QChar(0x2026)));
    EXPECT_TRUE(joined.startsWith("/home/"));
    EXPECT_TRUE(joined.endsWith("file.txt"));

    const QStringList named = ElidedLabel::fitLines(path, font, width, 2, Qt::ElideRight);
    ASSERT_EQ(named.size(), 2);
    EXPECT_TRUE(named.last().endsWith(QChar(0x2026)));

    EXPECT_EQ(ElidedLabel::fitLines("short.txt", font, width, 2, Qt::ElideMiddle), QStringList{"short.txt"});
}

}  // namespace
