#include "widgets/TextLabel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;

namespace {

// The rows from the highest to the lowest pixel that is not white, or 0 when there is none.
int inkHeight(const QImage& image) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 250) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

}  // namespace

// The lowest strokes ("_" of node_modules, the tail of g) are drawn in full on the last line, at
// the sizes the interface uses and in each way a label lays out its text.
TEST(TextLabelTest, TheLowestStrokesOfTheLastLineAreDrawn) {
    const QString text = QStringLiteral("folders like node_modules");
    struct Mode {
        const char* name;
        std::function<void(TextLabel&)> set;
    };
    const Mode modes[] = {
        {"one line", [](TextLabel&) {}},
        {"elided", [](TextLabel& l) { l.setElideMode(Qt::ElideRight); }},
        {"wrapped", [](TextLabel& l) { l.setWrapWidth(460); }},
    };
    for (int pixels = 9; pixels <= 17; ++pixels) {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        QImage whole(600, 80, QImage::Format_RGB32);
        whole.fill(Qt::white);
        {
            QPainter p(&whole);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(10, 40, text);
        }
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(mode.name) + " at " + std::to_string(pixels) + " px");
            TextLabel label(text, font);
            QPalette palette = label.palette();
            palette.setColor(QPalette::Window, Qt::white);
            palette.setColor(QPalette::WindowText, Qt::black);
            label.setPalette(palette);
            label.setAutoFillBackground(true);
            mode.set(label);
            label.resize(label.sizeHint());
            EXPECT_EQ(inkHeight(label.grab().toImage()), inkHeight(whole));
        }
    }
}
