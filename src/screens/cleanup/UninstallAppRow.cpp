/*
 * Fills a ToolItemRow for one installed application: its name and bundle path as texts, the
 * leftovers' size (only when it has components) and the total as figures, then the reveal and
 * queue buttons. The queue button toggles the entry in the uninstaller's queue. refresh reads that
 * queue back to choose the toggle's face and recolours the symbol in the accent, so the row keeps
 * no queued flag of its own.
 */
#include "screens/cleanup/UninstallAppRow.h"

#include "core/scan/ByteFormatter.h"
#include "state/AppState.h"
#include "widgets/PlatformTexts.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QVBoxLayout>

#include <utility>

namespace kestrova {

UninstallAppRow::UninstallAppRow(AppState& app, UninstallableApp entry, Reveal reveal, QWidget* parent)
    : ToolItemRow(app, QStringLiteral("app.fill"), parent), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("uninstallAppRow"));

    auto* name = new TextLabel(AppState::displayPath(entry_.name), Typography::font(Typography::Style::body),
                               TextLabel::Tone::primary, this);
    name->setObjectName(QStringLiteral("appName"));
    // Unlike the path below, the name is never elided.
    name->setWordWrap(true);  // a long name wraps
    texts()->addWidget(name);
    auto* path = new TextLabel(AppState::displayPath(entry_.bundlePath), Typography::font(Typography::Style::caption),
                               TextLabel::Tone::tertiary, this);
    path->setObjectName(QStringLiteral("appPath"));
    // Eliding in the middle keeps both the start and the end of a long path visible.
    path->setElideMode(Qt::ElideMiddle);
    texts()->addWidget(path);

    // Apps without components add no extras figure, so rows can differ in how many figures they
    // show.
    if (!entry_.components.empty()) {
        auto* extras = new TextLabel(
            tr("+ %1 extras").arg(QString::fromStdString(ByteFormatter::string(entry_.extraBytes(), 1))),
            Typography::font(Typography::Style::caption, Typography::Weight::regular, true), TextLabel::Tone::secondary, this);
        extras->setObjectName(QStringLiteral("extras"));
        addFigure(extras);
    }
    auto* total = new TextLabel(QString::fromStdString(entry_.formattedTotal()),
                                Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                                TextLabel::Tone::secondary, this);
    total->setObjectName(QStringLiteral("total"));
    addFigure(total);

    // The toggle works on the row's own copy entry_. Per the base class, a queue change only
    // relabels rows; the screen refreshes rows on it and does not rebuild them, so the row
    // survives its own click.
    addButtons(PlatformTexts::adapt(tr("Reveal app in Finder")), entry_.bundlePath, std::move(reveal),
               QStringLiteral("queueButton"), {tr("Uninstall"), QStringLiteral("trash")},
               {tr("Queued"), QStringLiteral("checkmark.circle.fill")}, [this] { app_.uninstaller().toggleUninstall(entry_); });
    // Sets the first face and colour; later changes arrive through refresh calls from the screen.
    refresh();
}

void UninstallAppRow::refresh() {
    showToggle(app_.uninstaller().isQueuedForUninstall(entry_));
    icon_->setColor(app_.accent().color());
}

}  // namespace kestrova
