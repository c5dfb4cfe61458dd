#pragma once

#include "core/screenshots/ScreenshotCandidate.h"

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <vector>

namespace kestrova {

// The rows of the screenshot list: current name, proposed name (in the accent colour when it
// differs) and size.
class ScreenshotCandidateModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { currentName, proposedName, size, columnCount_ };

    // `accent` gives the colour of a proposal at paint time, so a changed accent shows at once.
    explicit ScreenshotCandidateModel(std::function<QColor()> accent, QObject* parent = nullptr);

    // Replaces the rows.
    void setCandidates(std::vector<ScreenshotCandidate> candidates);
    // The rows in order.
    const std::vector<ScreenshotCandidate>& candidates() const { return candidates_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::function<QColor()> accent_;
    std::vector<ScreenshotCandidate> candidates_;
};

}  // namespace kestrova
