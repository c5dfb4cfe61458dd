/*
 * Serves a list of screenshot candidates to a Qt table view as three flat columns: current name,
 * proposed name and size. setCandidates swaps the whole list inside a model reset, so attached
 * views re-read every row. data maps each role and column to text, font, alignment or colour. It
 * calls the stored accent function each time a proposed name is drawn, so no colour is cached. Any
 * valid parent has no rows or columns, which keeps the model a plain table.
 */
#include "screens/organise/ScreenshotCandidateModel.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"
#include "state/DisplayName.h"

#include <QApplication>
#include <QPalette>

namespace kestrova {

namespace {

// Both name columns go through here, so raw name bytes become display text in the same way for the
// current and the proposed name.
QString decoded(std::string_view bytes) {
    return DisplayName::of(bytes);
}

}  // namespace

ScreenshotCandidateModel::ScreenshotCandidateModel(std::function<QColor()> accent, QObject* parent)
    : QAbstractTableModel(parent), accent_(std::move(accent)) {}

// The begin and end calls around the swap make views drop indexes and selections that point into
// the old rows.
void ScreenshotCandidateModel::setCandidates(std::vector<ScreenshotCandidate> candidates) {
    beginResetModel();
    candidates_ = std::move(candidates);
    endResetModel();
}

int ScreenshotCandidateModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(candidates_.size());
}

int ScreenshotCandidateModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant ScreenshotCandidateModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes past the end, such as one taken from a view before a reset shrank the list.
    if (!index.isValid() || index.row() >= int(candidates_.size())) return {};
    const ScreenshotCandidate& c = candidates_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // A tooltip that looks like markup is drawn as markup: names go in escaped.
        auto shown = [role](const QString& text) { return role == Qt::ToolTipRole ? VerbatimText::forToolTip(text) : text; };
        switch (index.column()) {
        case currentName: return shown(decoded(c.fileName()));
        case proposedName: return shown(decoded(c.proposedName));
        // The size column answers only the display role; its tooltip is an empty QVariant, so no
        // tooltip shows.
        case size: return role == Qt::DisplayRole ? QString::fromStdString(ByteFormatter::string(c.sizeBytes)) : QVariant();
        }
        break;
    }
    case Qt::FontRole:
        return Typography::font(Typography::Style::callout, Typography::Weight::regular, index.column() == size);
    case Qt::TextAlignmentRole:
        return int((index.column() == size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // A proposed name that has a proposal takes the accent. Size, and a proposed name without
        // a proposal, take the secondary colour. The current name falls through to the view's
        // default colour.
        if (index.column() == proposedName && c.hasProposal()) return accent_();
        if (index.column() != currentName) return Typography::secondary(QApplication::palette());
        break;
    default: break;
    }
    return {};
}

QVariant ScreenshotCandidateModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the horizontal header has content; the vertical one gets nothing for any role.
    if (orientation != Qt::Horizontal) return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (section) {
        case currentName: return tr("Current name");
        case proposedName: return tr("Proposed name");
        case size: return tr("Size");
        }
        break;
    case Qt::FontRole: return Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
    case Qt::ForegroundRole: return Typography::secondary(QApplication::palette());
    case Qt::TextAlignmentRole:
        return int((section == size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default: break;
    }
    return {};
}

}  // namespace kestrova
