/*
 * Presents snapshot diffs as a four-column table of path, past size, present size and change.
 * setDiffs replaces every row inside a model reset. data takes the cell text from each diff's own
 * formatting methods and right-aligns the numbers. It colours the change green when a size shrank
 * and orange otherwise.
 */
#include "screens/organise/SnapshotDiffModel.h"

#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"
#include "state/DisplayName.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace kestrova {

SnapshotDiffModel::SnapshotDiffModel(QObject* parent) : QAbstractTableModel(parent) {}

void SnapshotDiffModel::setDiffs(std::vector<SnapshotDiff> diffs) {
    beginResetModel();
    diffs_ = std::move(diffs);
    endResetModel();
}

int SnapshotDiffModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(diffs_.size()); }

int SnapshotDiffModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QColor SnapshotDiffModel::shrinkColor(const QPalette& palette) {
    // The desktop's green, a little brighter on dark backgrounds.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(48, 209, 88) : QColor(40, 167, 69);
}

QColor SnapshotDiffModel::growthColor() { return QColor(255, 149, 0); }

QVariant SnapshotDiffModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(diffs_.size())) return {};
    const SnapshotDiff& d = diffs_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case path: return DisplayName::of(d.path);
        case past: return QString::fromStdString(d.formattedPast());
        case now: return QString::fromStdString(d.formattedPresent());
        case delta: return QString::fromStdString(d.formattedDelta());
        }
        break;
    case Qt::ToolTipRole:
        // Only the path column has a tooltip, and the name goes in escaped so that markup-like
        // text shows as typed.
        if (index.column() == path) return VerbatimText::forToolTip(DisplayName::of(d.path));
        break;
    case Qt::FontRole:
        // The number columns ask for the font with its flag set; the path keeps the view's font.
        if (index.column() != path) return Typography::font(Typography::Style::body, Typography::Weight::regular, true);
        break;
    case Qt::TextAlignmentRole:
        return int((index.column() == path ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
        const QPalette palette = QApplication::palette();
        // Only a negative delta counts as shrinking, so an unchanged size takes the growth orange
        // too.
        if (index.column() == delta) return d.deltaBytes() < 0 ? shrinkColor(palette) : growthColor();
        // Past and Now take the secondary colour; the path keeps the view's default.
        if (index.column() != path) return Typography::secondary(palette);
        break;
    }
    default: break;
    }
    return {};
}

QVariant SnapshotDiffModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Headers give text only, and only for the horizontal header; fonts, colours and alignment
    // come from the view.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case path: return tr("Path");
    case past: return tr("Past");
    case now: return tr("Now");
    // The change column is headed by the Greek capital delta, which is left untranslated.
    case delta: return QStringLiteral("\u0394");
    }
    return {};
}

}  // namespace kestrova
