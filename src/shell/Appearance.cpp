#include "shell/Appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace kestrova {

namespace {

// The desktop's own palette, kept from before the first theme was applied so that the system
// theme can go back to it.
const QPalette& desktopPalette() {
    static const QPalette palette = QApplication::palette();
    return palette;
}

void setDisabled(QPalette& p, const QColor& text) {
    QColor dim = text;
    dim.setAlphaF(0.38f);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, dim);
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(28, 29, 34);
    const QColor text(236, 237, 242);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(22, 23, 27));
    p.setColor(QPalette::AlternateBase, QColor(34, 35, 41));
    p.setColor(QPalette::Text, text);
    // The face of the controls the style draws itself (pop-up pickers, table headers): a shade
    // above the window, as the app's own buttons are. The style lightens it further, and the
    // former face came out as light boxes on the dark screens.
    p.setColor(QPalette::Button, QColor(36, 37, 44));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(44, 45, 52));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(236, 237, 242, 110));
    p.setColor(QPalette::Light, QColor(70, 71, 80));
    p.setColor(QPalette::Midlight, QColor(56, 57, 65));
    p.setColor(QPalette::Mid, QColor(40, 41, 48));
    p.setColor(QPalette::Dark, QColor(16, 16, 20));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    setDisabled(p, text);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(32, 33, 39));
    return p;
}

QPalette lightPalette() {
    QPalette p;
    const QColor text(29, 29, 31);
    p.setColor(QPalette::Window, QColor(246, 246, 248));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(242, 242, 245));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::black);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(29, 29, 31, 110));
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(236, 236, 240));
    p.setColor(QPalette::Mid, QColor(200, 200, 206));
    p.setColor(QPalette::Dark, QColor(160, 160, 168));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    p.setColor(QPalette::HighlightedText, Qt::white);
    setDisabled(p, text);
    return p;
}

}  // namespace

QPalette Appearance::palette(AppTheme theme, AccentChoice accent) {
    const std::optional<ColorScheme> scheme = theme.colorScheme();
    QPalette p = !scheme                         ? desktopPalette()
                 : *scheme == ColorScheme::dark ? darkPalette()
                                                : lightPalette();
    const QColor tint = accent.color();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, tint);
        p.setColor(group, QPalette::Link, tint);
    }
    QColor dimTint = tint;
    dimTint.setAlphaF(0.45f);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dimTint);
    p.setColor(QPalette::Disabled, QPalette::Link, dimTint);
    return p;
}

void Appearance::apply(AppTheme theme, AccentChoice accent) {
    (void)desktopPalette();
    // One style on every desktop, so the palette reads the same everywhere.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    }
    QApplication::setPalette(palette(theme, accent));
}

}  // namespace kestrova
