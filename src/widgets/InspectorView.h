#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QScrollArea;
class QShortcut;

namespace kestrova {

class AppState;
class FileNode;

// The details panel beside the visualisations: what the selected item is (icon, name, kind),
// its sizes, counts, share of its folder and dates, its largest items, and the actions on it:
// stage for the Trash, preview, reveal, open. It keeps nothing of its own and is rebuilt from
// the state whenever the selection, the staging list, the scan or the accent changes. The
// creation date, which the scan does not keep, is read on a worker thread: the row says "…"
// until it arrives, so an item on a mount that stopped answering never holds up the window, and
// the items after it on that mount leave no further thread there.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(AppState& app, QWidget* parent = nullptr);
    ~InspectorView() override;

    // True while the creation date of the item shown is still being read.
    bool isReadingCreationDate() const { return created_.pending; }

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
    // Adds the "Created" row of the node: its date when read, "…" while it is read (starting the
    // read when the node's date is not known yet), nothing when the file system keeps none.
    void addCreatedRow(FileNode& node, QLayout* layout, QWidget* box);
    void creationDateRead(std::optional<int64_t> created);

    // The creation date of the item last asked for, kept across rebuilds for the same item.
    struct CreatedDate {
        std::optional<int64_t> nodeID;
        std::string path;
        bool pending = false;
        std::optional<int64_t> date;
    };

    AppState& app_;
    CreatedDate created_;
    QPointer<QWidget> createdRow_;
    QWidget* emptyState_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QShortcut* quickLookShortcut_ = nullptr;
    std::optional<int64_t> shownID_;
    bool ready_ = false;
};

}  // namespace kestrova
