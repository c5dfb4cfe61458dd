#pragma once

#include "core/snapshots/SnapshotDiff.h"

#include <QTableView>
#include <vector>

namespace kestrova {

class SnapshotDiffModel;

// The comparison table: the first rows of a comparison in their order, without selection or
// sorting. The path column takes the free width.
class SnapshotDiffTable : public QTableView {
    Q_OBJECT
public:
    // Rows shown at most, however long the comparison.
    static constexpr int kMaximumRows = 400;

    explicit SnapshotDiffTable(QWidget* parent = nullptr);

    // Shows the first kMaximumRows of `diffs`.
    void setDiffs(const std::vector<SnapshotDiff>& diffs);
    // The table's rows.
    const SnapshotDiffModel& diffModel() const { return *model_; }

private:
    SnapshotDiffModel* model_;
};

}  // namespace kestrova
