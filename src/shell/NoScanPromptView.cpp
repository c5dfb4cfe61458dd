/*
 * Builds the placeholder a section shows while no scan exists: a column held in the vertical
 * centre by equal stretches above and below, holding the section's symbol, a heading and a wrapped
 * explanation that both name the section, and a centred row of two large buttons. The prominent
 * button asks the state to scan the home folder and keeps the accent colour as its tint; the
 * bordered one asks the state to pick a folder.
 */
#include "shell/NoScanPromptView.h"

#include "widgets/ActionButton.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrova {

NoScanPromptView::NoScanPromptView(AppState& app, AppSection section, QWidget* parent)
    : QWidget(parent), app_(app), section_(section) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    // The stretch here and the one at the end are equal, so the block stays vertically centred at
    // any height.
    column->addStretch(1);

    auto* symbol = new SymbolView(section.systemImage(), 46, TextLabel::Tone::tertiary, this);
    symbol->setObjectName(QStringLiteral("sectionSymbol"));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* heading = new TextLabel(tr("Scan a folder to get %1 data").arg(section.title()),
                                  Typography::font(Typography::Style::title2, Typography::Weight::bold),
                                  TextLabel::Tone::primary, this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading, 0, Qt::AlignHCenter);

    auto* explanation = new TextLabel(
        tr("%1 looks at the files on your disk. Run a scan first and your results will show up here automatically.")
            .arg(section.title()),
        Typography::font(Typography::Style::callout), TextLabel::Tone::secondary, this);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Without a wrap width the explanation would stretch to the window's width on one line.
    explanation->setWrapWidth(440);
    column->addWidget(explanation, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* home = new ActionButton(tr("Scan Home Folder"), QStringLiteral("house"), ActionButton::Kind::prominent,
                                  ActionButton::ControlSize::large, this);
    home->setObjectName(QStringLiteral("scanHomeButton"));
    // Set once here because the signal below only covers later accent changes.
    home->setTint(app.accent().color());
    // The button is the connection's context, so the re-tint is dropped when the button goes.
    connect(&app, &AppState::accentChanged, home, [home, &app] { home->setTint(app.accent().color()); });
    connect(home, &QPushButton::clicked, this, [this] { app_.scanHome(); });
    // No shortcut here: Ctrl+O belongs to the window's "Scan Folder…" command.
    auto* choose = new ActionButton(tr("Choose Folder…"), QStringLiteral("folder"), ActionButton::Kind::bordered,
                                    ActionButton::ControlSize::large, this);
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    connect(choose, &QPushButton::clicked, this, [this] { app_.pickFolder(); });
    // Stretches on both sides centre the pair of buttons in the row.
    buttons->addStretch(1);
    buttons->addWidget(home);
    buttons->addWidget(choose);
    buttons->addStretch(1);
    column->addLayout(buttons);

    column->addStretch(1);
}

}  // namespace kestrova
