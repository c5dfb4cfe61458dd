/*
 * Builds the Snapshots screen on a ToolPage and keeps it in step with the app's SnapshotsState
 * through that state's signals. The constructor lays out a header with a busy spinner and save and
 * refresh buttons, an empty page, and a comparison page. The comparison page holds the picker, the
 * diff table, a summary line and a collapsible list of saved snapshots. refreshList rebuilds the
 * picker and the saved rows from the state's list. chooseSnapshot stores the chosen id and calls
 * recomputeDiffs, which reads that snapshot's items, diffs them against a capture of the current
 * tree, and passes the rows to the table and to refreshSummary.
 */
#include "screens/organise/SnapshotsView.h"

#include "core/scan/ByteFormatter.h"
#include "screens/organise/SnapshotDiffModel.h"
#include "screens/organise/SnapshotDiffTable.h"
#include "state/AppState.h"
#include "state/SizeMode.h"
#include "widgets/ActionButton.h"
#include "widgets/Icons.h"
#include "widgets/Spinner.h"
#include "widgets/TextLabel.h"
#include "widgets/ThemedStyleSheet.h"
#include "widgets/TrashConfirmation.h"
#include "widgets/Typography.h"
#include "state/DisplayName.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {

QString bytesText(int64_t bytes) { return QString::fromStdString(ByteFormatter::string(bytes)); }

// The root's size then, on the basis the scan is shown in. A snapshot saved before the size on
// disk was recorded knows only its logical size.
int64_t rootBytesShown(const ScanSnapshot& s, SizeMode mode) {
    // Falls back to the logical size when the disk basis is chosen but the snapshot has no disk
    // size recorded.
    return mode == SizeMode::disk && s.rootBytesOnDisk ? *s.rootBytesOnDisk : s.rootBytes;
}

// A picker entry: when, of which folder, and how large it was then ("Mar 3, 2026 9:41 AM —
// Projects, 12.4 GB"). Two snapshots of one day are told apart by more than their time.
QString pickerText(const ScanSnapshot& s, SizeMode mode) {
    QString folder = DisplayName::of(s.rootPath);
    // Keeps only the last path component, so "/data/Projects" becomes "Projects". A name with no
    // slash, or one ending in a slash, is kept whole.
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0 && slash + 1 < folder.size()) folder = folder.mid(slash + 1);
    return QString::fromStdString(s.formattedDate()) + QStringLiteral(" \u2014 ") + folder + QStringLiteral(", ") +
           bytesText(rootBytesShown(s, mode));
}

}  // namespace

SnapshotsView::SnapshotsView(AppState& app, QWidget* parent)
    : ToolPage(QStringLiteral("clock.arrow.circlepath"), tr("Snapshots"), parent), app_(app) {
    setObjectName(QStringLiteral("snapshots"));
    SnapshotsState& state = app_.snapshots();

    QHBoxLayout* header = this->header();
    busyBox_ = new QWidget(this);
    busyBox_->setObjectName(QStringLiteral("busyBox"));
    auto* busy = new QHBoxLayout(busyBox_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    busy->addWidget(new Spinner(14, busyBox_));
    status_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, busyBox_);
    status_->setObjectName(QStringLiteral("statusText"));
    busy->addWidget(status_);
    header->addWidget(busyBox_);
    saveButton_ = new ActionButton(tr("Save snapshot"), QStringLiteral("camera.fill"), ActionButton::Kind::prominent,
                                   ActionButton::ControlSize::regular, this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { app_.snapshots().saveCurrentSnapshot(); });
    header->addWidget(saveButton_);
    refreshButton_ = addRefreshButton([this] { app_.snapshots().refreshSnapshots(); });

    // content_ is the stacked widget whose current page refreshList switches between the empty
    // state and the comparison.
    content_ = pages();

    emptyState_ = addEmptyState();
    emptyText_ = addEmptyText(tr("Save a snapshot of a scan, then scan again later and diff them to see what grew and what shrank."),
                              Typography::Style::callout, TextLabel::Tone::secondary);
    emptyText_->setObjectName(QStringLiteral("emptyText"));
    // While the list is read, this in place of the invitation above: there may well be snapshots.
    emptyLoadingRow_ = loadingRow(tr("Loading snapshots\u2026"), Typography::Style::callout, emptyState_);
    emptyLoadingRow_->setObjectName(QStringLiteral("emptyLoadingRow"));
    addEmptyRow(emptyLoadingRow_);

    const Page comparison = addPage(QStringLiteral("comparison"));
    comparison_ = comparison.widget;
    QVBoxLayout* items = comparison.column;

    auto* choice = new QHBoxLayout();
    choice->setSpacing(12);
    picker_ = new QComboBox(comparison_);
    picker_->setObjectName(QStringLiteral("comparePicker"));
    picker_->setAccessibleName(tr("Compare"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Shown while no snapshot is chosen (at first, and after the chosen one is deleted).
    picker_->setPlaceholderText(tr("Choose a snapshot"));
    // activated fires only on a user choice, not on the clear and setCurrentIndex calls in
    // refreshList, so rebuilding the picker never re-enters chooseSnapshot. Entries without id
    // data are ignored.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker_->itemData(index);
        if (id.isValid()) chooseSnapshot(id.toUuid());
    });
    choice->addWidget(picker_);
    choice->addWidget(new TextLabel(tr("vs today"), Typography::font(Typography::Style::body), TextLabel::Tone::secondary, comparison_));
    choice->addStretch(1);
    items->addLayout(choice);

    otherFolderNotice_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, comparison_);
    otherFolderNotice_->setObjectName(QStringLiteral("otherFolderNotice"));
    // Both notices set by recomputeDiffs share this label and this colour. It stays hidden until
    // one of them applies.
    otherFolderNotice_->setColor(SnapshotDiffModel::growthColor());
    otherFolderNotice_->setElideMode(Qt::ElideMiddle);
    otherFolderNotice_->hide();
    items->addWidget(otherFolderNotice_);

    table_ = new SnapshotDiffTable(comparison_);
    table_->setObjectName(QStringLiteral("diffTable"));
    items->addWidget(table_, 1);

    auto* summary = new QHBoxLayout();
    changed_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, comparison_);
    changed_->setObjectName(QStringLiteral("changedCount"));
    summary->addWidget(changed_);
    summary->addStretch(1);
    // The text matches SnapshotDiffTable::kMaximumRows. refreshSummary shows it only when the
    // comparison has more rows than the table holds.
    topNote_ = new TextLabel(tr("Showing top 400"), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, comparison_);
    topNote_->setObjectName(QStringLiteral("topNote"));
    summary->addWidget(topNote_);
    net_ = new TextLabel(QString(), Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                         TextLabel::Tone::secondary, comparison_);
    net_->setObjectName(QStringLiteral("netChange"));
    summary->addWidget(net_);
    items->addLayout(summary);

    savedToggle_ = new QToolButton(comparison_);
    savedToggle_->setObjectName(QStringLiteral("savedToggle"));
    // Starts closed, matching the hidden list and the right arrow set below. The toggled handler
    // keeps the arrow and the list's visibility in step.
    savedToggle_->setCheckable(true);
    savedToggle_->setChecked(false);
    savedToggle_->setAutoRaise(true);
    // A disclosure line, not a button: no frame when open.
    ThemedStyleSheet::set(savedToggle_, QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px 0; }"));
    savedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    savedToggle_->setArrowType(Qt::RightArrow);
    savedToggle_->setFont(Typography::font(Typography::Style::callout));
    items->addWidget(savedToggle_, 0, Qt::AlignLeft);
    // The open list takes the room it needs up to what the screen has, and scrolls beyond:
    // however many snapshots are saved, opening it never makes the window taller.
    savedScroll_ = new QScrollArea(comparison_);
    savedScroll_->setObjectName(QStringLiteral("savedScroll"));
    savedScroll_->setFrameShape(QFrame::NoFrame);
    savedScroll_->setWidgetResizable(true);
    savedScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    savedScroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    savedScroll_->viewport()->setAutoFillBackground(false);
    savedList_ = new QWidget(savedScroll_);
    savedList_->setObjectName(QStringLiteral("savedList"));
    savedList_->setAutoFillBackground(false);
    savedRows_ = new QVBoxLayout(savedList_);
    savedRows_->setContentsMargins(18, 0, 0, 0);
    savedRows_->setSpacing(0);
    savedScroll_->setWidget(savedList_);
    savedScroll_->hide();
    items->addWidget(savedScroll_);
    connect(savedToggle_, &QToolButton::toggled, this, [this](bool open) {
        savedToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        savedScroll_->setVisible(open);
    });

    // The default confirmation is the Trash dialog, with the title as its heading and the message
    // as its text. setConfirm can replace it.
    confirm_ = [this](const QString& title, const QString& message) {
        return TrashConfirmation::ask(this, tr("Delete Snapshot"), title, message);
    };

    // Busy changes reach both the header and the empty page, because each hides or shows its own
    // loading indicator depending on showsLoadingAlone.
    connect(&state, &SnapshotsState::isSnapshotBusyChanged, this, &SnapshotsView::refreshHeader);
    connect(&state, &SnapshotsState::isSnapshotBusyChanged, this, &SnapshotsView::refreshEmptyState);
    connect(&state, &SnapshotsState::snapshotStatusChanged, this, &SnapshotsView::refreshHeader);
    // The choice goes with its snapshot only once the snapshot is gone: a delete that fails
    // brings the row back, and the comparison stays as it was.
    connect(&state, &SnapshotsState::snapshotDeleteEnded, this, [this](const QUuid& id, bool deleted) {
        if (deleted && baseSnapshotID_ == id) chooseSnapshot(std::nullopt);
    });
    // A new scan can change whether the save button is shown, which refreshHeader decides from
    // hasScan.
    connect(&app_, &AppState::rootNodeChanged, this, &SnapshotsView::refreshHeader);
    connect(&state, &SnapshotsState::snapshotsChanged, this, &SnapshotsView::refreshList);
    // A size-mode change reformats the sizes in the picker entries and the saved rows, both of
    // which refreshList rebuilds.
    connect(&app_, &AppState::sizeModeChanged, this, &SnapshotsView::refreshList);
    // The header, list and summary are drawn once here. The diff itself waits for showEvent.
    refreshHeader();
    refreshList();
    refreshSummary();
}

void SnapshotsView::showEvent(QShowEvent* event) {
    ToolPage::showEvent(event);
    // The list is loaded only while it is empty, so showing a screen that already has snapshots
    // skips the load. The comparison is recomputed on every showing, so it reflects the tree
    // scanned now.
    if (app_.snapshots().snapshots().empty()) app_.snapshots().loadSnapshots();
    recomputeDiffs();
}

void SnapshotsView::chooseSnapshot(const std::optional<QUuid>& id) {
    // Choosing the current id again does nothing, so picking the same entry causes no new read or
    // diff.
    if (id == baseSnapshotID_) return;
    baseSnapshotID_ = id;
    // refreshList runs first so the picker reflects the new choice, including the placeholder when
    // the id is empty.
    refreshList();
    recomputeDiffs();
}

void SnapshotsView::recomputeDiffs() {
    // The rows and the notice are reset first. With no choice, no scan or an unreadable file, the
    // table and summary then show an empty comparison.
    diffs_.clear();
    otherFolderNotice_->hide();
    const ScanSnapshot* base = nullptr;
    // Looks the chosen id up in the listed snapshots. base stays null if the id is absent, and if
    // ids repeat, the last match wins.
    if (baseSnapshotID_)
        for (const ScanSnapshot& s : app_.snapshots().snapshots())
            if (s.id == *baseSnapshotID_) base = &s;
    // The listed snapshots carry no items: the chosen one's are read now, and only it is held.
    std::optional<ScanSnapshot> past;
    // Without a scanned tree, nothing is read and no notice is shown.
    if (base && app_.rootNode()) {
        past = app_.snapshots().withItems(*base);
        if (!past) {
            otherFolderNotice_->setText(tr("This snapshot's file can no longer be read, so there is nothing to compare."));
            otherFolderNotice_->show();
        }
    }
    if (past) {
        // The present side is captured from the current root node each time, so the comparison
        // follows any rescan made since the last one.
        const ScanSnapshot today = app_.snapshots().captureToday(app_.rootNode());
        diffs_ = app_.snapshots().snapshotDiff(*past, today);
        // Paths are matched below each snapshot's own root: another folder's paths mean nothing here.
        if (base->rootPath != today.rootPath) {
            otherFolderNotice_->setText(
                tr("This snapshot was taken of %1, not of the folder scanned now (%2), so its rows do not compare like for like.")
                    .arg(DisplayName::of(base->rootPath), DisplayName::of(today.rootPath)));
            otherFolderNotice_->show();
        }
    }
    // The table receives all the rows and keeps only its first kMaximumRows, while diffs_ keeps
    // every row for the summary.
    table_->setDiffs(diffs_);
    refreshSummary();
}

void SnapshotsView::refreshSummary() {
    int64_t changed = 0, net = 0;
    // The count and the sum run over every row, including rows the table does not show. Each row's
    // bool comparison adds 0 or 1 to the count.
    for (const SnapshotDiff& d : diffs_) {
        changed += d.deltaBytes() != 0;
        net += d.deltaBytes();
    }
    changed_->setText(tr("%1 changed items").arg(changed));
    // For example, 401 rows show the note and 400 rows do not.
    topNote_->setVisible(diffs_.size() > size_t(SnapshotDiffTable::kMaximumRows));
    if (net < 0) {
        // Shows the magnitude after a minus sign. Negating INT64_MIN would overflow, so that one
        // value is shown as INT64_MAX.
        net_->setText(tr("Net change \u2212%1").arg(bytesText(net == INT64_MIN ? INT64_MAX : -net)));
        // An invalid colour clears the growth tint set by the other branch, so the secondary tone
        // applies.
        net_->setColor(QColor());
        net_->setTone(TextLabel::Tone::secondary);
    } else {
        // A net of exactly zero takes this branch and reads "Net growth +0" in the growth colour.
        net_->setText(tr("Net growth +%1").arg(bytesText(net)));
        net_->setColor(SnapshotDiffModel::growthColor());
    }
}

bool SnapshotsView::showsLoadingAlone() const {
    const SnapshotsState& state = app_.snapshots();
    // True only when nothing is listed and a load is running. A reload over a non-empty list keeps
    // the header spinner instead.
    return state.snapshots().empty() && state.isSnapshotLoading();
}

void SnapshotsView::refreshEmptyState() {
    const bool loading = showsLoadingAlone();
    emptyText_->setVisible(!loading);
    emptyLoadingRow_->setVisible(loading);
}

void SnapshotsView::refreshHeader() {
    const SnapshotsState& state = app_.snapshots();
    const bool busy = state.isSnapshotBusy();
    // The empty screen says it itself while the list is read.
    busyBox_->setVisible(busy && !showsLoadingAlone());
    // The status text is shown only while the state has one. value_or clears any old text when it
    // has none.
    status_->setVisible(state.snapshotStatus().has_value());
    status_->setText(state.snapshotStatus().value_or(QString()));
    saveButton_->setVisible(app_.hasScan());
    // Saving waits while any snapshot work is busy.
    saveButton_->setEnabled(!busy);
    // Refresh also stops a read that takes long (a folder that does not answer).
    refreshButton_->setEnabled(!busy || state.isSnapshotLoading());
}

void SnapshotsView::refreshList() {
    const std::vector<ScanSnapshot>& snapshots = app_.snapshots().snapshots();
    // An empty list shows the empty page, which refreshEmptyState then sets to show either its
    // invitation or its loading row.
    content_->setCurrentWidget(snapshots.empty() ? emptyState_ : comparison_);
    refreshEmptyState();
    refreshHeader();

    picker_->clear();
    // chosen stays -1 when no listed snapshot has the chosen id, which clears the selection and
    // shows the placeholder.
    int chosen = -1;
    for (const ScanSnapshot& s : snapshots) {
        // count() before addItem is the index the entry is about to take.
        if (baseSnapshotID_ == s.id) chosen = picker_->count();
        picker_->addItem(pickerText(s, app_.sizeMode()), s.id);
    }
    picker_->setCurrentIndex(chosen);

    savedToggle_->setText(tr("Saved snapshots (%1)").arg(snapshots.size()));
    // The old rows are taken out one by one. hide removes each from view at once, while
    // deleteLater frees it after the current event.
    while (QLayoutItem* item = savedRows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();  // its delete button may be the sender
        }
        delete item;
    }
    for (const ScanSnapshot& s : snapshots) {
        auto* row = new QWidget(savedList_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->addWidget(new TextLabel(QString::fromStdString(s.formattedDate()), Typography::font(Typography::Style::callout),
                                      TextLabel::Tone::primary, row));
        auto* size = new TextLabel(bytesText(rootBytesShown(s, app_.sizeMode())),
                                   Typography::font(Typography::Style::caption, Typography::Weight::regular, true),
                                   TextLabel::Tone::secondary, row);
        size->setObjectName(QStringLiteral("savedSize"));
        line->addWidget(size);
        line->addStretch(1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteSnapshot"));
        remove->setAutoRaise(true);
        remove->setIcon(Icons::symbol(QStringLiteral("trash"), QColor(255, 59, 48)));
        remove->setToolTip(tr("Delete this snapshot"));
        remove->setAccessibleName(tr("Delete this snapshot"));
        // Each button captures the id, not the row's position, so it still names the right
        // snapshot if the list changes before the click.
        const QUuid id = s.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { deleteSnapshotAt(id); });
        line->addWidget(remove);
        savedRows_->addWidget(row);
        // Rows are added to a list that may already be shown, so each row is shown explicitly.
        row->show();
    }
    // No taller than the rows: the table below keeps the rest.
    savedScroll_->setMaximumHeight(savedList_->sizeHint().height());
}

void SnapshotsView::deleteSnapshotAt(const QUuid& id) {
    // A snapshot is the only record of a past state: the user confirms, and its file goes to
    // the Trash. What is deleted is taken before asking, since the list may be reloaded while
    // the question is open.
    ScanSnapshot victim;
    QString root, size, date;
    for (const ScanSnapshot& s : app_.snapshots().snapshots())
        if (s.id == id) {
            // Only the id and file are copied into victim. The display strings are formatted here
            // for the question.
            victim.id = s.id;
            victim.file = s.file;
            root = DisplayName::of(s.rootPath);
            size = bytesText(rootBytesShown(s, app_.sizeMode()));
            date = QString::fromStdString(s.formattedDate());
        }
    // An id that is no longer in the list leaves victim's id null, and nothing is asked.
    if (victim.id.isNull()) return;
    // A declined confirmation leaves the snapshot and the list untouched.
    if (!confirm_(tr("Delete the snapshot from %1?").arg(date),
                  tr("The snapshot of %1 (%2) will be recoverable from the Trash.").arg(root, size)))
        return;
    app_.snapshots().deleteSnapshot(victim);
}

}  // namespace kestrova
