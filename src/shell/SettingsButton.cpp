/*
 * Toggles the Settings section through AppState. A click closes Settings when Settings is the
 * current section, and opens it otherwise. The tooltip and accessible name are recomputed at
 * construction and on every sectionChanged signal. The gear icon is rebuilt at construction and on
 * each palette change.
 */
#include "shell/SettingsButton.h"

#include "widgets/Icons.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QEvent>

namespace kestrova {

SettingsButton::SettingsButton(AppState& app, QWidget* parent) : QToolButton(parent), app_(app) {
    setObjectName(QStringLiteral("SettingsButton"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(20, 20));
    refreshIcon();
    setFocusPolicy(Qt::TabFocus);
    // The section is read at click time, so the button keeps no state of its own about whether
    // Settings is open.
    connect(this, &QToolButton::clicked, this, [this] {
        if (app_.section() == AppSection::settings) app_.closeSettings();
        else app_.openSettings();
    });
    connect(&app_, &AppState::sectionChanged, this, &SettingsButton::refresh);
    refresh();
}

void SettingsButton::changeEvent(QEvent* event) {
    // The gear is tinted from the palette, so a theme switch tints it anew.
    if (event->type() == QEvent::PaletteChange) refreshIcon();
    QToolButton::changeEvent(event);
}

void SettingsButton::refreshIcon() {
    setIcon(Icons::symbol(QStringLiteral("gearshape"), Typography::secondary(palette())));
}

void SettingsButton::refresh() {
    const QString text = app_.section() == AppSection::settings
                             ? QCoreApplication::translate("SettingsButton", "Close Settings")
                             : QCoreApplication::translate("SettingsButton", "Settings");
    setToolTip(text);
    setAccessibleName(text);
}

}  // namespace kestrova
