#pragma once

#include "core/snapshots/SnapshotDiff.h"

#include <QAbstractTableModel>
#include <vector>

namespace kestrova {

// The rows of a snapshot comparison for the table: path, past size, present size and change.
class SnapshotDiffModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { path, past, now, delta, columnCount_ };

    explicit SnapshotDiffModel(QObject* parent = nullptr);

    // Replaces the rows (the caller has already cut them to what the table shows).
    void setDiffs(std::vector<SnapshotDiff> diffs);
    // The rows shown.
    const std::vector<SnapshotDiff>& diffs() const { return diffs_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The colours of a shrinking and of a growing (or unchanged) row's change.
    static QColor shrinkColor(const QPalette& palette);
    static QColor growthColor();

private:
    std::vector<SnapshotDiff> diffs_;
};

}  // namespace kestrova
