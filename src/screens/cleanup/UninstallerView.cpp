/*
 * Builds the uninstaller screen and keeps it in step with UninstallerState. The constructor lays
 * out a header loading row, a result line and an unreadable-folders line above the pages, an empty
 * state with a scan button, and a results page holding the summary, the app rows, a progress block
 * and the queue bar. installedAppsChanged rebuilds the rows. Loading, running, progress and status
 * changes call refresh, which derives every visibility and text from the state, and queue and
 * accent changes refresh each row and then the screen. requestUninstall asks confirm_ and runs the
 * queue only on a yes.
 */
#include "screens/cleanup/UninstallerView.h"

#include "core/scan/ByteFormatter.h"
#include "platform/Workspace.h"
#include "state/AppState.h"
#include "widgets/ActionButton.h"
#include "widgets/CapsuleBar.h"
#include "widgets/Divider.h"
#include "widgets/RowPanelScrollArea.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"
#include "widgets/TrashConfirmation.h"
#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// The English plural suffix: empty for exactly 1 and "s" otherwise, so 0 gives "apps" and 1 gives
// "app".
QString plural(qlonglong n) {
    return n == 1 ? QString() : QStringLiteral("s");
}

QString bytesText(int64_t bytes) {
    return QString::fromStdString(ByteFormatter::string(bytes, 1));
}

}  // namespace

UninstallerView::UninstallerView(AppState& app, QWidget* parent)
    : ToolPage(QStringLiteral("app.dashed"), tr("App Uninstaller"), parent), app_(app) {
    setObjectName(QStringLiteral("uninstaller"));
    // The default reveal reports a failure through the app's flash message; it does not fail
    // without a word.
    reveal_ = [this](const std::string& path) {
        if (!Workspace::revealInFileManager(path))
            app_.flashFailure(tr("No file manager could show ") + AppState::displayPath(path) + QLatin1Char('.'));
    };
    confirm_ = [this](const QString& title, const QString& message, const QString& details) {
        return TrashConfirmation::ask(this, tr("Uninstall"), title, message, details);
    };

    loadingRow_ = loadingRow(tr("Scanning application folders…"), Typography::Style::caption, this);
    loadingRow_->setObjectName(QStringLiteral("loadingRow"));
    header()->addWidget(loadingRow_);
    // This button and the empty state's scan button start the same listing.
    refreshButton_ = addRefreshButton([this] { app_.uninstaller().refreshInstalledApps(); });

    // What the last run came to. It stays above the list, or the empty state while the list is
    // made again after the run, until the next run starts.
    result_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, this);
    result_->setObjectName(QStringLiteral("resultText"));
    result_->setWordWrap(true);
    result_->setMaximumLines(3);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRowAbovePages(result_);

    // The folders the last listing could not read: an empty or short list is then no sign that
    // nothing more is installed.
    unreadable_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::failure, this);
    unreadable_->setObjectName(QStringLiteral("unreadableText"));
    unreadable_->setWordWrap(true);
    unreadable_->setMaximumLines(3);
    unreadable_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    unreadable_->hide();
    addRowAbovePages(unreadable_);

    // content_ is the page stack that refresh switches between emptyState_ and results_.
    content_ = pages();

    emptyState_ = addEmptyState();
    {
        addEmptyRow(new TextLabel(tr("Review installed apps and everything they leave behind"),
                                  Typography::font(Typography::Style::callout), TextLabel::Tone::primary, emptyState_));
        addEmptyText(tr("We list the apps and AppImages in your application folders, ~/.local/bin, "
                        "Downloads and /opt. For each we look for its data, settings, caches, logs and menu "
                        "launchers, and show exactly how much is removable for a clean uninstall."),
                     Typography::Style::caption, TextLabel::Tone::secondary);
        scanButton_ = new ActionButton(tr("Scan installed apps"), QString(), ActionButton::Kind::prominent,
                                       ActionButton::ControlSize::regular, emptyState_);
        scanButton_->setObjectName(QStringLiteral("scanAppsButton"));
        connect(scanButton_, &QAbstractButton::clicked, this, [this] { app_.uninstaller().refreshInstalledApps(); });
        addEmptyRow(scanButton_);
        emptyLoadingRow_ =
            loadingRow(tr("Scanning installed apps… results appear automatically."), Typography::Style::callout, emptyState_);
        emptyLoadingRow_->setObjectName(QStringLiteral("emptyLoadingRow"));
        addEmptyRow(emptyLoadingRow_);
    }

    const Page results = addPage(QStringLiteral("results"));
    results_ = results.widget;
    {
        QVBoxLayout* c = results.column;
        auto* summary = new QHBoxLayout();
        appCount_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, results_);
        appCount_->setObjectName(QStringLiteral("appCount"));
        summary->addWidget(appCount_);
        summary->addStretch(1);
        queued_ = new TextLabel(QString(), Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                                TextLabel::Tone::primary, results_);
        queued_->setObjectName(QStringLiteral("queuedSummary"));
        summary->addWidget(queued_);
        c->addLayout(summary);

        // Rows go into rowColumn_, which rebuildRows empties and fills again on each new list.
        auto* scroll = new RowPanelScrollArea(QMargins(4, 4, 4, 4), results_);
        scroll->setObjectName(QStringLiteral("appList"));
        rowColumn_ = scroll->rows();
        c->addWidget(scroll, 1);

        progressBlock_ = new QWidget(results_);
        progressBlock_->setObjectName(QStringLiteral("progressBlock"));
        auto* progress = new QVBoxLayout(progressBlock_);
        progress->setContentsMargins(4, 0, 4, 0);
        progress->setSpacing(4);
        progressBar_ = new CapsuleBar(6, progressBlock_);
        progressBar_->setObjectName(QStringLiteral("progressBar"));
        progress->addWidget(progressBar_);
        status_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary,
                                progressBlock_);
        status_->setObjectName(QStringLiteral("statusText"));
        status_->setElideMode(Qt::ElideRight);
        progress->addWidget(status_);
        c->addWidget(progressBlock_);

        queueBar_ = new QWidget(results_);
        queueBar_->setObjectName(QStringLiteral("queueBar"));
        auto* bar = new QHBoxLayout(queueBar_);
        bar->setContentsMargins(4, 0, 4, 0);
        auto* clear = new ActionButton(tr("Clear queue"), QString(), ActionButton::Kind::bordered,
                                       ActionButton::ControlSize::regular, queueBar_);
        clear->setObjectName(QStringLiteral("clearQueueButton"));
        connect(clear, &QAbstractButton::clicked, this, [this] { app_.uninstaller().clearUninstallQueue(); });
        bar->addWidget(clear);
        bar->addStretch(1);
        uninstallButton_ = new ActionButton(QString(), QStringLiteral("trash.fill"), ActionButton::Kind::destructive,
                                            ActionButton::ControlSize::regular, queueBar_);
        uninstallButton_->setObjectName(QStringLiteral("uninstallButton"));
        connect(uninstallButton_, &QAbstractButton::clicked, this, &UninstallerView::requestUninstall);
        bar->addWidget(uninstallButton_);
        c->addWidget(queueBar_);
    }

    UninstallerState& u = app_.uninstaller();
    connect(&u, &UninstallerState::installedAppsChanged, this, &UninstallerView::rebuildRows);
    // These four signals change only visibility, progress and texts, so a plain refresh is enough
    // and the rows stay as they are.
    for (auto signal : {&UninstallerState::isUninstallerLoadingChanged, &UninstallerState::isUninstallingChanged,
                        &UninstallerState::uninstallProgressChanged, &UninstallerState::uninstallStatusChanged})
        connect(&u, signal, this, &UninstallerView::refresh);
    // Queue membership and the accent show in each row's toggle and colours, so every row
    // refreshes before the screen's summary and queue bar.
    auto refreshRows = [this] {
        for (UninstallAppRow* row : rows_) row->refresh();
        refresh();
    };
    connect(&u, &UninstallerState::uninstallQueueChanged, this, refreshRows);
    connect(&app_, &AppState::accentChanged, this, refreshRows);
    // Builds rows from whatever list the state already holds, so a screen made after a listing
    // shows it at once.
    rebuildRows();
}

void UninstallerView::setConfirm(Confirm confirm) {
    confirm_ = std::move(confirm);
}

void UninstallerView::setReveal(UninstallAppRow::Reveal reveal) {
    reveal_ = std::move(reveal);
}

void UninstallerView::showEvent(QShowEvent* event) {
    ToolPage::showEvent(event);
    // Spontaneous show events come from the window system, such as a window being restored; they
    // do not mean the screen was switched to, so they start no listing.
    if (event->spontaneous()) return;
    UninstallerState& u = app_.uninstaller();
    // Only an empty list with no listing running starts one, so a listing that found nothing runs
    // again on each showing.
    if (u.installedApps().empty() && !u.isUninstallerLoading()) u.refreshInstalledApps();
}

QString UninstallerView::confirmationTitle() const {
    const auto n = qlonglong(app_.uninstaller().uninstallQueue().size());
    // For example, a queue of 1 gives "Move 1 app and their data to Trash?" and 3 gives "Move 3
    // apps …".
    return tr("Move %1 app%2 and their data to Trash?").arg(n).arg(plural(n));
}

QString UninstallerView::confirmationMessage() const {
    return tr("%1 will be recoverable from the Trash.").arg(bytesText(app_.uninstaller().uninstallQueueBytes()));
}

QString UninstallerView::confirmationDetails() const {
    QStringList lines;
    for (const UninstallableApp& app : app_.uninstaller().uninstallQueue()) {
        // Apps come in queue order, each with its bundles first and then its components, written
        // as "path  (label)".
        for (const FoundItem& bundle : app.bundles) lines << AppState::displayPath(bundle.path());
        for (const UninstallComponent& c : app.components)
            lines << AppState::displayPath(c.path) + QStringLiteral("  (") + QString::fromStdString(c.label) +
                         QLatin1Char(')');
    }
    return lines.join(QLatin1Char('\n'));
}

void UninstallerView::requestUninstall() {
    UninstallerState& u = app_.uninstaller();
    // Guards the direct call too, since the button is hidden in these states but callers can still
    // reach this method.
    if (u.uninstallQueue().empty() || u.isUninstalling()) return;
    // The QPointer turns null if the view is deleted while the dialog is open; the check after the
    // dialog relies on that.
    QPointer<UninstallerView> self(this);
    // With no confirm_ set, confirmed is false and nothing runs.
    const bool confirmed = confirm_ && confirm_(confirmationTitle(), confirmationMessage(), confirmationDetails());
    // The dialog runs its own event loop: the screen may be gone, or the queue changed, by now.
    if (!self || !confirmed || u.uninstallQueue().empty()) return;
    u.runUninstallQueue();
}

void UninstallerView::rebuildRows() {
    // Drops the pointers first. The widgets, dividers included, are deleted as their layout items
    // are taken out below.
    rows_.clear();
    while (QLayoutItem* item = rowColumn_->takeAt(0)) {
        // item->widget() is null for items that are not widgets, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    for (const UninstallableApp& entry : app_.uninstaller().installedApps()) {
        // Each row reveals through the view's current reveal_, so a later setReveal also reaches
        // rows already built.
        auto* row = new UninstallAppRow(app_, entry, [this](const std::string& path) {
            if (reveal_) reveal_(path);
        });
        // Dividers go only between rows, never before the first.
        if (!rows_.empty()) rowColumn_->addWidget(new Divider(Qt::Horizontal));
        rowColumn_->addWidget(row);
        rows_.push_back(row);
    }
    refresh();
}

void UninstallerView::refresh() {
    const UninstallerState& u = app_.uninstaller();
    const bool loading = u.isUninstallerLoading();
    const bool listed = !u.installedApps().empty();
    const bool running = u.isUninstalling();
    const auto queued = qlonglong(u.uninstallQueue().size());

    QStringList unreadable;
    // decodeName turns the platform's local 8-bit file name encoding into a QString.
    for (const std::string& failure : u.unreadableLocations()) unreadable << QFile::decodeName(QByteArray::fromStdString(failure));
    // The unreadable line hides while a listing runs, because its folders belong to the previous
    // listing.
    unreadable_->setVisible(!loading && !unreadable.isEmpty());
    // Setting the text only when it changes avoids rewriting the same text and tooltip on every
    // progress tick.
    if (unreadable_->text() != unreadable.join(QLatin1Char('\n'))) {
        unreadable_->setText(unreadable.join(QLatin1Char('\n')));
        unreadable_->setToolTip(VerbatimText::forToolTip(unreadable_->text()));
    }

    loadingRow_->setVisible(loading);
    // The header refresh needs a list, no listing and no run; before the first list, the empty
    // state's scan button starts the listing.
    refreshButton_->setVisible(!loading && listed && !running);
    scanButton_->setVisible(!loading);
    emptyLoadingRow_->setVisible(loading);
    // An empty list always shows the empty state, during a listing too, where emptyLoadingRow_
    // then shows in place of the scan button.
    content_->setCurrentWidget(listed ? results_ : emptyState_);

    appCount_->setText(tr("%1 apps").arg(qlonglong(u.installedApps().size())));
    queued_->setVisible(queued > 0);
    // The text is set even while hidden, so it is current the moment the queue fills.
    queued_->setText(tr("%1 queued · %2").arg(queued).arg(bytesText(u.uninstallQueueBytes())));
    queued_->setColor(SystemColors::red(palette()));

    progressBlock_->setVisible(running);
    // Clamped to 0..1 so that a progress value out of range cannot overfill or empty the bar
    // wrongly.
    progressBar_->setFraction(std::clamp(u.uninstallProgress(), 0.0, 1.0));
    progressBar_->setFillColor(app_.accent().color());
    status_->setVisible(u.uninstallStatus().has_value());
    status_->setText(u.uninstallStatus().value_or(QString()));
    // During a run the status shows under the progress bar. Once the run ends, the same status
    // moves to the result line above the pages.
    const QString result = running ? QString() : u.uninstallStatus().value_or(QString());
    result_->setVisible(!result.isEmpty());
    result_->setText(result);  // in full on hover where three lines cut it
    // A failed run shows its status in the failure tone, any other in the primary tone.
    result_->setTone(u.uninstallStatusIsFailure() ? TextLabel::Tone::failure : TextLabel::Tone::primary);

    // The queue bar hides during a run, so neither Clear nor Uninstall can be pressed mid-run.
    queueBar_->setVisible(!running && queued > 0);
    // For example, 1 queued gives "Uninstall 1 app to Trash" and 2 give "Uninstall 2 apps to
    // Trash".
    uninstallButton_->setText(tr("Uninstall %1 app%2 to Trash").arg(queued).arg(plural(queued)));
}

}  // namespace kestrova
