#include "widgets/Typography.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

double pointSize(Typography::Style style) {
    using S = Typography::Style;
    switch (style) {
    case S::largeTitle: return 26;
    case S::title: return 22;
    case S::title2: return 17;
    case S::title3: return 15;
    case S::headline: return 13;
    case S::body: return 13;
    case S::callout: return 12;
    case S::subheadline: return 11;
    case S::footnote: return 10;
    case S::caption: return 10;
    case S::caption2: return 9;
    }
    return 13;
}

QFont::Weight qtWeight(Typography::Weight weight) {
    switch (weight) {
    case Typography::Weight::regular: return QFont::Normal;
    case Typography::Weight::medium: return QFont::Medium;
    case Typography::Weight::semibold: return QFont::DemiBold;
    case Typography::Weight::bold: return QFont::Bold;
    case Typography::Weight::heavy: return QFont::Black;
    }
    return QFont::Normal;
}

}  // namespace

QFont Typography::systemFont(double size, Weight weight) {
    QFont f = QApplication::font();
    // Sizes are in points of the interface, which are device-independent pixels here; a Qt point
    // would be a third larger at the usual 96 dpi.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(qtWeight(weight));
    return f;
}

QFont Typography::font(Style style, Weight weight, bool monospacedDigits) {
    if (style == Style::headline && weight == Weight::regular) weight = Weight::semibold;
    // The interface fonts here set digits in tabular widths already, and this Qt has no
    // per-font feature switch, so monospaced digits need nothing further.
    (void)monospacedDigits;
    return systemFont(pointSize(style), weight);
}

QColor Typography::primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor Typography::secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.68f);
    return c;
}

QColor Typography::tertiary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.45f);
    return c;
}

}  // namespace kestrova
