/*
 * Builds one quick-win row on the shared tool-row frame: an app or folder icon chosen by the
 * path's extension, three elided text lines (name, adapted detail, path), the formatted size as
 * the figure, and a reveal button plus a stage toggle. Pressing stage asks the state's quick-win
 * list to stage this entry, and refresh then reads back whether it is staged to pick the toggle's
 * label, so the button follows the list rather than the press. The constructor calls refresh once;
 * later calls come from the view that owns the row.
 */
#include "screens/cleanup/QuickWinRow.h"

#include "core/scan/PathExtension.h"
#include "state/AppState.h"
#include "widgets/ActionButton.h"
#include "widgets/PlatformTexts.h"
#include "widgets/SymbolView.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QVBoxLayout>

#include <utility>

namespace kestrova {

QuickWinRow::QuickWinRow(AppState& app, QuickWin win, Reveal reveal, QWidget* parent)
    : ToolItemRow(app, PathExtension::of(win.path) == "app" ? QStringLiteral("app.fill") : QStringLiteral("folder.fill"),
                  parent),
      win_(std::move(win)) {
    setObjectName(QStringLiteral("quickWinRow"));
    icon_->setObjectName(QStringLiteral("quickWinIcon"));

    auto* name = new TextLabel(AppState::displayPath(win_.name), Typography::font(Typography::Style::body),
                               TextLabel::Tone::primary, this);
    name->setObjectName(QStringLiteral("quickWinName"));
    name->setElideMode(Qt::ElideRight);
    texts()->addWidget(name);
    auto* detail = new TextLabel(PlatformTexts::adapt(QString::fromStdString(win_.detail)),
                                 Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, this);
    detail->setElideMode(Qt::ElideRight);
    texts()->addWidget(detail);
    auto* path = new TextLabel(AppState::displayPath(win_.path), Typography::font(Typography::Style::caption2),
                               TextLabel::Tone::tertiary, this);
    path->setObjectName(QStringLiteral("quickWinPath"));
    // Eliding in the middle keeps both the start of the path and its last component visible.
    path->setElideMode(Qt::ElideMiddle);
    texts()->addWidget(path);

    auto* size = new TextLabel(QString::fromStdString(win_.formattedBytes()),
                               Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                               TextLabel::Tone::secondary, this);
    size->setObjectName(QStringLiteral("quickWinSize"));
    addFigure(size);

    addButtons(PlatformTexts::adapt(tr("Reveal in Finder")), win_.path, std::move(reveal), QStringLiteral("stageButton"),
               {tr("Stage"), QStringLiteral("plus.circle")}, {tr("Staged"), QStringLiteral("checkmark.circle.fill")},
               [this] { app_.quickWins().stageQuickWin(win_); });
    toggleButton_->setToolTip(tr("Stage for Trash — it lands in the Trash queue under Cleanup for review; you stay on this page."));
    refresh();
}

void QuickWinRow::refresh() {
    showToggle(app_.quickWins().isStagedQuickWin(win_));
    // The icon colour is read from the palette on each refresh, so a palette change shows once
    // refresh runs again.
    icon_->setColor(SystemColors::orange(palette()));
}

}  // namespace kestrova
