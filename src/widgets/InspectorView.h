#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

class QScrollArea;
class QShortcut;

namespace kestrova {

class AppState;
class FileNode;

// The details panel beside the visualisations: what the selected item is (icon, name, kind),
// its sizes, counts, share of its folder and dates, its largest items, and the actions on it:
// stage for the Trash, preview, reveal, open. It keeps nothing of its own and is rebuilt from
// the state whenever the selection, the staging list, the scan or the accent changes.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(AppState& app, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    QWidget* buildEmptyState();
    QWidget* buildDetails(FileNode& node);
    QWidget* buildStatistics(FileNode& node, QWidget* parent);
    QWidget* buildLargestInside(FileNode& node, QWidget* parent);
    QWidget* buildActions(FileNode& node, QWidget* parent);
    void quickLook();

    AppState& app_;
    QWidget* emptyState_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QShortcut* quickLookShortcut_ = nullptr;
    std::optional<int64_t> shownID_;
    bool ready_ = false;
};

}  // namespace kestrova
