/*
 * Builds the Analysis section's empty state: a centred column holding the brand mark, the
 * wordmark, the tagline and a row with two scan buttons. Choose Folder forwards to the window's
 * action when one is given, and otherwise calls AppState::pickFolder. Scan Home calls
 * AppState::scanHome.
 */
#include "shell/WelcomeView.h"

#include "widgets/ActionButton.h"
#include "widgets/BrandMark.h"
#include "widgets/BrandWordmark.h"
#include "widgets/PlatformTexts.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QAction>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrova {

WelcomeView::WelcomeView(AppState& app, QAction* chooseFolder, QWidget* parent) : QWidget(parent), app_(app) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);
    // The two stretches, this one and the one at the end, hold the content vertically centred
    // however tall the view is.
    column->addStretch(1);

    auto* mark = new BrandMark(this);
    // A fixed size keeps the mark at 84 × 84 whatever space the layout offers.
    mark->setFixedSize(84, 84);
    column->addWidget(mark, 0, Qt::AlignHCenter);

    column->addWidget(new BrandWordmark(36, this), 0, Qt::AlignHCenter);

    auto* tagline = new TextLabel(PlatformTexts::adapt(tr("See what is taking up space on your Mac.\n"
                                                          "Privacy-first: everything stays on this machine.")),
                                  Typography::font(Typography::Style::body), TextLabel::Tone::secondary, this);
    tagline->setObjectName(QStringLiteral("tagline"));
    tagline->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(tagline, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* choose = new ActionButton(tr("Choose Folder…"), QStringLiteral("folder"), ActionButton::Kind::bordered,
                                    ActionButton::ControlSize::large, this);
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    // A null action is allowed; the else branch then starts the folder picker directly through
    // AppState.
    if (chooseFolder) {
        connect(choose, &QPushButton::clicked, chooseFolder, &QAction::trigger);
        // The button stands for the action: unavailable whenever the action is.
        choose->setEnabled(chooseFolder->isEnabled());
        // The connection's context is the button, so Qt removes it when the button is destroyed,
        // even if the action lives on.
        connect(chooseFolder, &QAction::changed, choose, [choose, chooseFolder] { choose->setEnabled(chooseFolder->isEnabled()); });
    } else {
        connect(choose, &QPushButton::clicked, this, [this] { app_.pickFolder(); });
    }
    auto* home = new ActionButton(tr("Scan Home Folder"), QStringLiteral("house"), ActionButton::Kind::bordered,
                                  ActionButton::ControlSize::large, this);
    home->setObjectName(QStringLiteral("scanHomeButton"));
    home->setSecondary(true);
    connect(home, &QPushButton::clicked, this, [this] { app_.scanHome(); });
    // Stretches on both sides centre the pair of buttons horizontally.
    buttons->addStretch(1);
    buttons->addWidget(choose);
    buttons->addWidget(home);
    buttons->addStretch(1);
    column->addLayout(buttons);

    column->addStretch(1);
}

}  // namespace kestrova
