#pragma once

#include "core/snapshots/ScanSnapshot.h"
#include "core/snapshots/SnapshotDiff.h"
#include "widgets/ToolPage.h"

#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class RunSlot;
class SnapshotDiffTable;
class Spinner;
class TextLabel;

// The Snapshots screen: saves a size summary of the current scan, lists the saved ones with
// their delete buttons, and compares a chosen one with the tree scanned now. The comparison is
// made when the screen is shown and when the choice changes, never on an ordinary update.
class SnapshotsView : public ToolPage {
    Q_OBJECT
public:
    explicit SnapshotsView(AppState& app, QWidget* parent = nullptr);
    ~SnapshotsView() override;

    // The id of the snapshot chosen for the comparison; none at first and once it is deleted.
    const std::optional<QUuid>& baseSnapshotID() const { return baseSnapshotID_; }
    // The rows of the current comparison, in the engine's order.
    const std::vector<SnapshotDiff>& diffs() const { return diffs_; }
    // Chooses the snapshot to compare with, as the picker does.
    void chooseSnapshot(const std::optional<QUuid>& id);
    // True while the chosen snapshot's file is read (on a worker thread) for the comparison.
    bool isReadingSnapshot() const { return reading_; }

    // Asks the user to confirm a delete; true to go ahead. Given the question and the message.
    using Confirm = std::function<bool(const QString& title, const QString& message)>;
    // Replaces the confirmation dialog (tests answer it without a dialog).
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void recomputeDiffs();
    void refreshHeader();
    void refreshEmptyState();
    // True while the list is read with nothing listed yet: the empty screen says so alone.
    bool showsLoadingAlone() const;
    void refreshList();
    void refreshSummary();
    void deleteSnapshotAt(const QUuid& id);

    AppState& app_;
    std::optional<QUuid> baseSnapshotID_;
    // The chosen snapshot with its items, read once per choice on a thread of its own: its
    // folder may sit on a mount that stopped answering.
    std::unique_ptr<RunSlot> reads_;
    std::optional<QUuid> readID_;
    std::optional<ScanSnapshot> past_;
    bool reading_ = false;
    std::vector<SnapshotDiff> diffs_;
    Confirm confirm_;

    QWidget* busyBox_ = nullptr;
    TextLabel* status_ = nullptr;
    ActionButton* saveButton_ = nullptr;
    ActionButton* refreshButton_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    TextLabel* emptyText_ = nullptr;
    QWidget* emptyLoadingRow_ = nullptr;
    QWidget* comparison_ = nullptr;
    QComboBox* picker_ = nullptr;
    TextLabel* otherFolderNotice_ = nullptr;
    SnapshotDiffTable* table_ = nullptr;
    TextLabel* changed_ = nullptr;
    TextLabel* topNote_ = nullptr;
    TextLabel* net_ = nullptr;
    QToolButton* savedToggle_ = nullptr;
    QScrollArea* savedScroll_ = nullptr;
    QWidget* savedList_ = nullptr;
    QVBoxLayout* savedRows_ = nullptr;
};

}  // namespace kestrova
