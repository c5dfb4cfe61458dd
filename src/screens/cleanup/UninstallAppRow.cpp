#include "screens/cleanup/UninstallAppRow.h"

#include "core/scan/ByteFormatter.h"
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

UninstallAppRow::UninstallAppRow(AppState& app, UninstallableApp entry, Reveal reveal, QWidget* parent)
    : QWidget(parent), app_(app), entry_(std::move(entry)), reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("uninstallAppRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);

    icon_ = new SymbolView(QStringLiteral("app.fill"), 20, TextLabel::Tone::primary, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new TextLabel(AppState::displayPath(entry_.name), Typography::font(Typography::Style::body),
                               TextLabel::Tone::primary, this);
    name->setObjectName(QStringLiteral("appName"));
    name->setWordWrap(true);  // a long name wraps
    texts->addWidget(name);
    auto* path = new TextLabel(AppState::displayPath(entry_.bundlePath), Typography::font(Typography::Style::caption),
                               TextLabel::Tone::tertiary, this);
    path->setObjectName(QStringLiteral("appPath"));
    path->setElideMode(Qt::ElideMiddle);
    texts->addWidget(path);
    row->addLayout(texts, 1);

    if (!entry_.components.empty()) {
        auto* extras = new TextLabel(
            tr("+ %1 extras").arg(QString::fromStdString(ByteFormatter::string(entry_.extraBytes(), 1))),
            Typography::font(Typography::Style::caption, Typography::Weight::regular, true), TextLabel::Tone::secondary, this);
        extras->setObjectName(QStringLiteral("extras"));
        row->addWidget(extras, 0, Qt::AlignVCenter);
    }
    auto* total = new TextLabel(QString::fromStdString(entry_.formattedTotal()),
                                Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                                TextLabel::Tone::secondary, this);
    total->setObjectName(QStringLiteral("total"));
    row->addWidget(total, 0, Qt::AlignVCenter);

    revealButton_ = new ActionButton(QString(), QStringLiteral("magnifyingglass"), ActionButton::Kind::plain,
                                     ActionButton::ControlSize::regular, this);
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    revealButton_->setToolTip(PlatformTexts::adapt(tr("Reveal app in Finder")));
    revealButton_->setAccessibleName(revealButton_->toolTip());
    connect(revealButton_, &QAbstractButton::clicked, this, [this] {
        if (reveal_) reveal_(entry_.bundlePath);
    });
    row->addWidget(revealButton_, 0, Qt::AlignVCenter);

    queueButton_ = new ActionButton(QString(), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, this);
    queueButton_->setObjectName(QStringLiteral("queueButton"));
    // The queue changes only labels, never the rows, so the row outlives its click.
    connect(queueButton_, &QAbstractButton::clicked, this, [this] { app_.uninstaller().toggleUninstall(entry_); });
    // As wide as its wider label, so that the sizes beside it stay in one column.
    int widest = 0;
    for (const auto& [label, symbol] : {std::pair{tr("Queued"), QStringLiteral("checkmark.circle.fill")},
                                        std::pair{tr("Uninstall"), QStringLiteral("trash")}}) {
        queueButton_->setText(label);
        queueButton_->setSymbol(symbol);
        widest = std::max(widest, queueButton_->sizeHint().width());
    }
    queueButton_->setMinimumWidth(widest);
    row->addWidget(queueButton_, 0, Qt::AlignVCenter);
    refresh();
}

void UninstallAppRow::refresh() {
    const bool queued = app_.uninstaller().isQueuedForUninstall(entry_);
    queueButton_->setText(queued ? tr("Queued") : tr("Uninstall"));
    queueButton_->setSymbol(queued ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("trash"));
    queueButton_->setTint(queued ? SystemColors::red(palette()) : QColor());
    const QColor accent = app_.accent().color();
    revealButton_->setTint(accent);
    icon_->setColor(accent);
}

void UninstallAppRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

}  // namespace kestrova
