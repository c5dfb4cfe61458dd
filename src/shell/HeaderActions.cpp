/*
 * Lays out a margin-free row holding one SettingsButton built on the app state, centred
 * vertically.
 */
#include "shell/HeaderActions.h"

#include "shell/SettingsButton.h"

#include <QHBoxLayout>

namespace kestrova {

HeaderActions::HeaderActions(AppState& app, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new SettingsButton(app, this), 0, Qt::AlignVCenter);
}

}  // namespace kestrova
