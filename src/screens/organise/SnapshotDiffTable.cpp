/*
 * Sets up a read-only table view over a SnapshotDiffModel that it owns, and feeds that model at
 * most kMaximumRows rows of a comparison. Every column but the path has a fixed width, and the
 * path column stretches. The minimum width is set so that the fixed columns plus the narrowest
 * path column fit.
 */
#include "screens/organise/SnapshotDiffTable.h"

#include "screens/organise/SnapshotDiffModel.h"

#include <QHeaderView>

namespace kestrova {

SnapshotDiffTable::SnapshotDiffTable(QWidget* parent) : QTableView(parent), model_(new SnapshotDiffModel(this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setSortingEnabled(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(24);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(SnapshotDiffModel::path, QHeaderView::Stretch);
    // These are the widths of the three size columns. The minimum width below adds the same
    // numbers, so a change here must be made there too.
    const std::pair<int, int> fixed[] = {{SnapshotDiffModel::past, 90}, {SnapshotDiffModel::now, 90}, {SnapshotDiffModel::delta, 110}};
    for (const auto& [column, width] : fixed) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
    }
    // The path column never gets narrower than 220.
    setMinimumWidth(220 + 90 + 90 + 110 + 2 * frameWidth());
}

void SnapshotDiffTable::setDiffs(const std::vector<SnapshotDiff>& diffs) {
    // The copy holds min(size, 400) rows in their given order. For example, 1000 diffs give rows 0
    // to 399, and 12 diffs give all 12.
    const size_t shown = std::min(diffs.size(), size_t(kMaximumRows));
    model_->setDiffs(std::vector<SnapshotDiff>(diffs.begin(), diffs.begin() + std::ptrdiff_t(shown)));
}

}  // namespace kestrova
