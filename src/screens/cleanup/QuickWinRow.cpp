#include "screens/cleanup/QuickWinRow.h"

#include "core/scan/PathExtension.h"
#include "state/AppState.h"
#include "widgets/ActionButton.h"
#include "widgets/PlatformTexts.h"
#include "widgets/SymbolView.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kestrova {

QuickWinRow::QuickWinRow(AppState& app, QuickWin win, Reveal reveal, QWidget* parent)
    : QWidget(parent), app_(app), win_(std::move(win)), reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("quickWinRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);

    icon_ = new SymbolView(PathExtension::of(win_.path) == "app" ? QStringLiteral("app.fill") : QStringLiteral("folder.fill"),
                           20, TextLabel::Tone::primary, this);
    icon_->setObjectName(QStringLiteral("quickWinIcon"));
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new TextLabel(AppState::displayPath(win_.name), Typography::font(Typography::Style::body),
                               TextLabel::Tone::primary, this);
    name->setObjectName(QStringLiteral("quickWinName"));
    name->setElideMode(Qt::ElideRight);
    texts->addWidget(name);
    auto* detail = new TextLabel(PlatformTexts::adapt(QString::fromStdString(win_.detail)),
                                 Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, this);
    detail->setElideMode(Qt::ElideRight);
    texts->addWidget(detail);
    auto* path = new TextLabel(AppState::displayPath(win_.path), Typography::font(Typography::Style::caption2),
                               TextLabel::Tone::tertiary, this);
    path->setObjectName(QStringLiteral("quickWinPath"));
    path->setElideMode(Qt::ElideMiddle);
    texts->addWidget(path);
    row->addLayout(texts, 1);

    auto* size = new TextLabel(QString::fromStdString(win_.formattedBytes()),
                               Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                               TextLabel::Tone::secondary, this);
    size->setObjectName(QStringLiteral("quickWinSize"));
    row->addWidget(size, 0, Qt::AlignVCenter);

    revealButton_ = new ActionButton(QString(), QStringLiteral("magnifyingglass"), ActionButton::Kind::plain,
                                     ActionButton::ControlSize::regular, this);
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    revealButton_->setToolTip(PlatformTexts::adapt(tr("Reveal in Finder")));
    revealButton_->setAccessibleName(revealButton_->toolTip());
    connect(revealButton_, &QAbstractButton::clicked, this, [this] {
        if (reveal_) reveal_(win_.path);
    });
    row->addWidget(revealButton_, 0, Qt::AlignVCenter);

    stageButton_ = new ActionButton(QString(), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, this);
    stageButton_->setObjectName(QStringLiteral("stageButton"));
    stageButton_->setToolTip(tr("Stage for Trash — it lands in the Trash queue under Cleanup for review; you stay on this page."));
    // Staging changes only the labels, never the rows, so the row outlives its click.
    connect(stageButton_, &QAbstractButton::clicked, this, [this] { app_.quickWins().stageQuickWin(win_); });
    // As wide as its wider label, so that the sizes beside it stay in one column.
    int widest = 0;
    for (const auto& [label, symbol] : {std::pair{tr("Staged"), QStringLiteral("checkmark.circle.fill")},
                                        std::pair{tr("Stage"), QStringLiteral("plus.circle")}}) {
        stageButton_->setText(label);
        stageButton_->setSymbol(symbol);
        widest = std::max(widest, stageButton_->sizeHint().width());
    }
    stageButton_->setMinimumWidth(widest);
    row->addWidget(stageButton_, 0, Qt::AlignVCenter);
    refresh();
}

void QuickWinRow::refresh() {
    const bool staged = app_.quickWins().isStagedQuickWin(win_);
    stageButton_->setText(staged ? tr("Staged") : tr("Stage"));
    stageButton_->setSymbol(staged ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.circle"));
    stageButton_->setTint(staged ? SystemColors::red(palette()) : QColor());
    revealButton_->setTint(app_.accent().color());
    icon_->setColor(SystemColors::orange(palette()));
}

void QuickWinRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

}  // namespace kestrova
