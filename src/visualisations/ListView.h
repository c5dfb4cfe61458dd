#pragma once

#include "visualisations/OutlineView.h"

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

namespace kestrova {

// The list visualisation: the shown node as the one top row of an outline with the columns
// Name, Size, Size on disk and Modified. A click selects and drills into a folder; every row
// has a menu with symbols.
class ListView : public OutlineView {
    Q_OBJECT
public:
    explicit ListView(AppState& app, QWidget* parent = nullptr);

    // Draws the four cells of a row.
    class ListRow : public QStyledItemDelegate {
    public:
        ListRow(AppState& app, const OutlineModel& model, QObject* parent = nullptr);

        // The row height.
        static constexpr int height = 24;
        // The symbol of a row: "link", "folder", else by the last piece of the lower-cased name.
        static QString iconName(const FileNode& node);
        // The Modified cell: the medium date and short time, or "—" without a date.
        static QString dateText(const FileNode& node);

        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    private:
        AppState& app_;
        const OutlineModel& model_;
        mutable QHash<QString, QIcon> icons_;
    };

protected:
    std::unique_ptr<QMenu> rowMenu(FileNode* node) override;
    void rowClicked(FileNode* node) override;
    void shownNodeChanged() override;
    void changeEvent(QEvent* event) override;
    // Rows are ranked by the chosen size basis, as every other view weighs them.
    std::optional<SizeMode> rowOrder() const override;

private:
    // Lays the rows on the canvas wash with text that reads on it; again at every theme change.
    void applyWash();
};

}  // namespace kestrova
