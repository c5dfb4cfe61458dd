/*
 * Shows one duplicate group as a header line with a keep-latest control laid over its trailing end
 * and, when open, a block of copy rows that grows by pages. Whether the group is open lives in the
 * shared expanded set, keyed by group id: the constructor reads it and toggleExpanded writes it.
 * The control's state depends on whether the group's newest file is a keeper in app_.duplicates().
 * refresh rebuilds the control only when that state moves and passes refresh on to the copy rows
 * built so far. Opening and closing the copies fade and slide through animateBlock when the row is
 * visible, and happen at once otherwise.
 */
#include "screens/cleanup/DuplicateGroupRow.h"

#include "screens/cleanup/DuplicateGroupHeader.h"
#include "widgets/ActionButton.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace kestrova {

namespace {

// Matches the 160 ms chevron turn in DuplicateGroupHeader.
constexpr int kAnimationMs = 160;

// Fades a block in or out while its height grows from or shrinks to nothing, so the rows under
// it glide instead of jumping. `done` runs at the end; the animation dies with the block.
void animateBlock(QWidget* block, bool in, std::function<void()> done) {
    // The effect is a child of the block; setGraphicsEffect(nullptr) at the end deletes it.
    auto* effect = new QGraphicsOpacityEffect(block);
    effect->setOpacity(in ? 0 : 1);
    block->setGraphicsEffect(effect);
    // When growing in, the block has no height yet, so its size hint is the target; when shrinking
    // out, its current height is. Never below 1.
    const int fullHeight = std::max(1, in ? block->sizeHint().height() : block->height());
    // The height cap starts at the first frame's end of the slide: 0 when growing in, full height
    // when shrinking out.
    block->setMaximumHeight(in ? 0 : fullHeight);
    auto* animation = new QVariantAnimation(block);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, block, [block, effect, fullHeight](const QVariant& v) {
        const double t = v.toDouble();
        effect->setOpacity(t);
        // The height follows the opacity: at t 0.5 a 200 pixel block is capped at 100.
        block->setMaximumHeight(int(fullHeight * t));
    });
    // Both lambdas use the block as context, so neither runs once the block is destroyed.
    QObject::connect(animation, &QVariantAnimation::finished, block, [block, done = std::move(done)] {
        block->setGraphicsEffect(nullptr);
        // Lifting the cap lets the layout size the block freely again.
        block->setMaximumHeight(QWIDGETSIZE_MAX);
        if (done) done();
    });
    // DeleteWhenStopped frees the animation when it ends; as a child of the block it also dies
    // with the block.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

DuplicateGroupRow::DuplicateGroupRow(AppState& app, const DuplicateFinder::Group& group, std::set<std::string>& expanded,
                                     DuplicateMemberRow::Reveal reveal, QWidget* parent)
    : QWidget(parent), app_(app), group_(group), expanded_(expanded), reveal_(std::move(reveal)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The header line; the keep-latest control is laid over its trailing end (placeKeepLatest).
    header_ = new DuplicateGroupHeader(this);
    header_->setObjectName(QStringLiteral("groupHeader"));
    column_->addWidget(header_);

    // The count covers every file, but only topFolders are named and the others are counted: 7
    // folders with 3 named give "+4 folders".
    const auto copies = qlonglong(group_.files().size());
    QStringList folders;
    for (const std::string& name : group_.topFolders()) folders << AppState::displayPath(name);
    const int64_t otherFolders = group_.folderCount() - int64_t(group_.topFolders().size());
    header_->setTexts(QString::fromStdString(group_.formattedSize()), tr("× %1").arg(copies),
                      tr("%1 reclaimable").arg(QString::fromStdString(group_.formattedReclaimable())),
                      folders.join(QStringLiteral(" · ")),
                      otherFolders > 0 ? tr("+%1 folders").arg(qlonglong(otherFolders)) : QString());
    connect(header_, &QAbstractButton::clicked, this, &DuplicateGroupRow::toggleExpanded);

    // The state must be known before the control is built, because its title, symbol and tooltip
    // follow from it.
    keepState_ = currentKeepState();
    rebuildKeepLatestButton();

    const bool open = isExpanded();
    // No animation at construction: the row appears in its end state.
    header_->setExpanded(open, false);
    if (open) openCopies(false);
    updateHeaderHelp();
}

bool DuplicateGroupRow::isExpanded() const {
    return expanded_.count(group_.id()) > 0;
}

void DuplicateGroupRow::toggleExpanded() {
    if (isExpanded()) {
        expanded_.erase(group_.id());
        // Closing resets the page count, so a reopened group shows only its first copies again.
        visibleCount_ = kFirstCopies;
        header_->setExpanded(false, true);
        closeCopies(true);
    } else {
        expanded_.insert(group_.id());
        header_->setExpanded(true, true);
        openCopies(true);
    }
    updateHeaderHelp();
}

void DuplicateGroupRow::updateHeaderHelp() {
    header_->setToolTip(isExpanded()
                            ? tr("Click to collapse this group.")
                            : tr("Click anywhere to see the %1 duplicate copies.").arg(qlonglong(group_.files().size())));
}

DuplicateGroupRow::KeepLatestState DuplicateGroupRow::currentKeepState() const {
    const FileNode* newest = group_.newestFile();
    // Without a newest file, the state is unavailable and the control is disabled.
    if (!newest) return KeepLatestState::unavailable;
    return app_.duplicates().isKeeper(newest) ? KeepLatestState::kept : KeepLatestState::keepLatest;
}

QAbstractButton* DuplicateGroupRow::keepLatestButton() const {
    return keepLatest_;
}

void DuplicateGroupRow::rebuildKeepLatestButton() {
    // The other copies, never below zero: 3 files give 2 and "copies", 2 files give 1 and "copy".
    const int64_t others = std::max<int64_t>(int64_t(group_.files().size()) - 1, 0);
    const QString plural = others == 1 ? QStringLiteral("y") : QStringLiteral("ies");
    QString title = tr("Keep latest");
    QString symbol;
    QString help;
    switch (keepState_) {
    case KeepLatestState::kept:
        title = tr("Kept");
        symbol = QStringLiteral("checkmark.seal.fill");
        help = tr("This copy is the keeper — click to undo and send the other %1 cop%2 back from Trash.")
                   .arg(qlonglong(others))
                   .arg(plural);
        break;
    case KeepLatestState::keepLatest:
        symbol = QStringLiteral("checkmark.seal");
        help = tr("Keeps the most recently modified copy (marked “Keep”), stages the other %1 cop%2 for Trash review. "
                  "Override on any copy with “Keep this”.")
                   .arg(qlonglong(others))
                   .arg(plural);
        break;
    case KeepLatestState::unavailable:
        help = tr("No modification date on these copies — pick one with “Keep this” instead.");
        break;
    }
    // The old control may be the one being clicked: it goes once its click is over.
    if (keepLatest_) {
        keepLatest_->hide();
        keepLatest_->deleteLater();
    }
    keepLatest_ = new ActionButton(title, symbol, ActionButton::Kind::bordered, ActionButton::ControlSize::small, this);
    keepLatest_->setObjectName(QStringLiteral("keepLatestButton"));
    keepLatest_->setToolTip(help);
    // The control is also disabled while staged items are being moved to the Trash.
    keepLatest_->setEnabled(keepState_ != KeepLatestState::unavailable && !app_.isTrashingStaged());
    connect(keepLatest_, &QAbstractButton::clicked, this, [this] {
        // The newest file is looked up again at click time.
        const FileNode* newest = group_.newestFile();
        if (!newest) return;
        // This lambda leaves the control alone; refresh rebuilds it once currentKeepState differs
        // from keepState_.
        if (keepState_ == KeepLatestState::kept) app_.duplicates().unkeep(newest);
        else app_.duplicates().trashOthers(newest);
    });
    keepLatestSize_ = keepLatest_->sizeHint();  // measures its text: once, not at every resize
    placeKeepLatest();
    // The new child is shown explicitly, since the row may already be visible.
    keepLatest_->show();
    applyTints();
}

void DuplicateGroupRow::placeKeepLatest() {
    if (!keepLatest_) return;
    // Over the header's trailing end, centred on it, above it in the stacking order (it is made
    // after the header).
    const QSize size = keepLatestSize_;
    const QRect line = header_->geometry();
    // The control's right edge sits kLeadingInset inside the header's: with a 600 wide header at x
    // 0 and a 110 wide control, x is 600 - 12 - 110 = 478.
    keepLatest_->setGeometry(line.right() + 1 - DuplicateGroupHeader::kLeadingInset - size.width(),
                             line.top() + (line.height() - size.height()) / 2, size.width(), size.height());
}

void DuplicateGroupRow::resizeEvent(QResizeEvent* event) {
    // The layout has placed the header by now (it sees the resize first).
    placeKeepLatest();
    QWidget::resizeEvent(event);
}

void DuplicateGroupRow::refresh() {
    const KeepLatestState state = currentKeepState();
    if (state != keepState_) {
        keepState_ = state;
        rebuildKeepLatestButton();
    } else {
        // Staging cannot change while the staged items are being moved (see the copy rows).
        keepLatest_->setEnabled(keepState_ != KeepLatestState::unavailable && !app_.isTrashingStaged());
    }
    // Only the copy rows built so far are refreshed; a closed group has none.
    for (DuplicateMemberRow* member : members_) member->refresh();
}

void DuplicateGroupRow::openCopies(bool animated) {
    // Opening again does nothing while a copies block exists.
    if (copies_) return;
    copies_ = new QWidget(this);
    copies_->setObjectName(QStringLiteral("copies"));
    copiesLayout_ = new QVBoxLayout(copies_);
    copiesLayout_->setContentsMargins(0, 0, 0, 8);
    copiesLayout_->setSpacing(2);
    const int count = int(group_.files().size());
    // The first page shows at most visibleCount_ copies, or every file when there are fewer.
    appendMembers(0, std::min(visibleCount_, count));
    updateMoreCopiesButton();
    column_->addWidget(copies_);
    if (animated && isVisible()) {
        // The block is shown before its slide starts, because the row is already visible.
        copies_->show();
        animateBlock(copies_, true, {});
    }
}

void DuplicateGroupRow::closeCopies(bool animated) {
    if (!copies_) return;
    // The members are cleared at once, so opening again during the fade builds a fresh block while
    // the old one fades out.
    QWidget* block = copies_;
    copies_ = nullptr;
    copiesLayout_ = nullptr;
    moreHolder_ = nullptr;
    moreCopies_ = nullptr;
    members_.clear();
    if (animated && isVisible()) {
        QPointer<QWidget> guard(block);
        animateBlock(block, false, [this, guard] {
            // The block may be gone by the end of the fade; then nothing is left to remove.
            if (!guard) return;
            column_->removeWidget(guard);
            guard->deleteLater();
        });
        return;
    }
    // Without animation the block is hidden and taken out of the column at once; deleteLater lets
    // any event still running on it finish.
    block->hide();
    column_->removeWidget(block);
    block->deleteLater();
}

void DuplicateGroupRow::appendMembers(int from, int to) {
    const FileNode* newest = group_.newestFile();
    const int64_t others = std::max<int64_t>(int64_t(group_.files().size()) - 1, 0);
    for (int i = from; i < to; ++i) {
        const FileNode* file = group_.files()[size_t(i)];
        // The recommended keeper is this very node, not just an equal one.
        auto* row = new DuplicateMemberRow(app_, *file, others, newest == file, reveal_, copies_);
        // Inserted at its index among the copy rows, so new rows land above the show-more line,
        // which stays last.
        copiesLayout_->insertWidget(int(members_.size()), row);
        members_.push_back(row);
    }
}

QAbstractButton* DuplicateGroupRow::moreCopiesButton() const {
    return moreCopies_;
}

void DuplicateGroupRow::showMoreCopies() {
    if (!copies_) return;
    const int count = int(group_.files().size());
    const int shown = int(members_.size());
    // Each click adds kCopiesPerPage, never past the file count; only the rows from the current
    // count up to the new one are built.
    visibleCount_ = std::min(visibleCount_ + kCopiesPerPage, count);
    appendMembers(shown, std::min(visibleCount_, count));
    updateMoreCopiesButton();
}

void DuplicateGroupRow::updateMoreCopiesButton() {
    const int64_t remaining = int64_t(group_.files().size()) - visibleCount_;
    // Nothing remaining means every copy is shown, so the show-more line is removed.
    if (remaining <= 0) {
        if (moreHolder_) {
            // The button may be the one being clicked: it goes once its click is over.
            moreHolder_->hide();
            copiesLayout_->removeWidget(moreHolder_);
            moreHolder_->deleteLater();
            moreHolder_ = nullptr;
            moreCopies_ = nullptr;
        }
        return;
    }
    // The last page names the exact rest; otherwise the page size and the rest are both shown.
    const QString text = remaining <= kCopiesPerPage
                             ? tr("Show remaining %1").arg(qlonglong(remaining))
                             : tr("Show %1 more — %2 left in this group").arg(kCopiesPerPage).arg(qlonglong(remaining));
    if (!moreHolder_) {
        moreHolder_ = new QWidget(copies_);
        auto* line = new QHBoxLayout(moreHolder_);
        // Indented 18 pixels past the chevron's inset.
        line->setContentsMargins(DuplicateGroupHeader::kLeadingInset + 18, 4, 0, 0);
        moreCopies_ =
            new ActionButton(text, QString(), ActionButton::Kind::plain, ActionButton::ControlSize::small, moreHolder_);
        moreCopies_->setObjectName(QStringLiteral("moreCopiesButton"));
        moreCopies_->setFont(Typography::font(Typography::Style::callout));
        connect(moreCopies_, &QAbstractButton::clicked, this, &DuplicateGroupRow::showMoreCopies);
        line->addWidget(moreCopies_);
        line->addStretch(1);
        copiesLayout_->addWidget(moreHolder_);
        // The new button gets its accent tint here.
        applyTints();
    } else {
        // An existing button only changes its text.
        moreCopies_->setText(text);
    }
}

void DuplicateGroupRow::setSeparatorVisible(bool visible) {
    separator_ = visible;
    update();
}

void DuplicateGroupRow::applyTints() {
    const QPalette& pal = palette();
    if (keepLatest_)
        keepLatest_->setTint(keepState_ == KeepLatestState::kept ? DuplicateMemberRow::keeperGreen(pal) : QColor());
    if (moreCopies_) moreCopies_->setTint(pal.color(QPalette::Highlight));
}

void DuplicateGroupRow::changeEvent(QEvent* event) {
    // The tints come from the palette, so a palette change applies them again.
    if (event->type() == QEvent::PaletteChange) applyTints();
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && keepLatest_) {
        // A font or style change alters the control's measured size, so the cached size is taken
        // again and the control placed again.
        keepLatestSize_ = keepLatest_->sizeHint();
        placeKeepLatest();
    }
    QWidget::changeEvent(event);
}

void DuplicateGroupRow::paintEvent(QPaintEvent*) {
    // Without a separator nothing is painted here; the children paint themselves.
    if (!separator_) return;
    QPainter p(this);
    QColor line = Typography::primary(palette());
    line.setAlphaF(0.08f);
    // A one pixel line along the top, inset by kLeadingInset on both sides, at 8% of the text
    // colour.
    p.fillRect(QRect(DuplicateGroupHeader::kLeadingInset, 0, width() - 2 * DuplicateGroupHeader::kLeadingInset, 1), line);
}

}  // namespace kestrova
