#pragma once

#include "core/devcache/DevCacheCleaner.h"
#include "widgets/ToolPage.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class CapsuleBar;
class DevCacheRow;
class RunSlot;
class TextLabel;

// The Dev cache cleaner screen: runs the curated scan and the deep search of the home folder,
// merges their results into one list grouped by kind, edits the bloat filters, and moves the
// chosen folders to the Trash one at a time with progress. The state keeps the list the screen
// leaves behind and hands it to the next showing, until a scan starts.
class DevCacheCleanerView : public ToolPage {
    Q_OBJECT
public:
    using CacheItem = DevCacheCleaner::CacheItem;

    explicit DevCacheCleanerView(AppState& app, QWidget* parent = nullptr);
    ~DevCacheCleanerView() override;

    // Asks the user to confirm the move; true to go ahead. Given the question and the message.
    using Confirm = std::function<bool(const QString& title, const QString& message)>;
    // Replaces the confirmation dialog (tests answer it without a dialog).
    void setConfirm(Confirm confirm);

    // The listed folders, largest first.
    const std::vector<CacheItem>& items() const { return items_; }
    // Replaces the list; the selection is emptied, as on every change of the list.
    void setItems(std::vector<CacheItem> items);
    // The ids of the selected rows; only ever ids of listed items.
    const std::set<std::string>& selected() const { return selected_; }
    bool isScanning() const { return isScanning_; }
    // True while the listed folders are checked for being gone (on a worker thread).
    bool isCheckingFolders() const { return checkingFolders_; }
    // The running scan is the deep search.
    bool deepScan() const { return deepScan_; }
    bool isTrashing() const { return isTrashing_; }
    double trashProgress() const { return trashProgress_; }
    const QString& trashStatus() const { return trashStatus_; }
    // Summary of the last scan or move.
    const QString& statusText() const { return statusText_; }
    // Set when a move could move nothing.
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // Starts the curated scan (false) or the deep search of the home folder (true).
    void scan(bool deep);
    // The list after a scan result: found items replace those with the same id, the others
    // stay, largest first. Items whose folder is gone by now are dropped.
    std::vector<CacheItem> merge(const std::vector<CacheItem>& result) const;
    // Sum of the listed sizes.
    int64_t totalBytes() const;
    // Sum of the selected listed sizes.
    int64_t selectedBytes() const;

    // Whether the bloat category with this key is shown (true when the settings have no entry).
    bool bloatFilter(const std::string& key) const;
    // Shows or hides the bloat category: writes the whole set of filters back to the settings.
    void setBloatFilter(const std::string& key, bool shown);
    // Whether the item is selected.
    bool isSelected(const CacheItem& item) const;
    // Selects or deselects the item.
    void setSelected(const CacheItem& item, bool selected);

    // "1 item · Used Mar 4, 2025": the count and, when known, the last use in the user's locale.
    static QString itemMeta(const CacheItem& item);
    // The count text at the head of the summary bar.
    QString countText() const;
    // The selection button's action: selects every listed item, or clears the selection.
    void toggleSelectAll();
    // The move button's action: asks for confirmation, then moves the selection to the Trash.
    void requestTrash();
    // The texts of the confirmation for the current selection.
    QString confirmationTitle() const;
    QString confirmationMessage() const;
    // Moves the selected listed items to the Trash, one at a time, in list order.
    void performTrash();

signals:
    // Any of the screen's state changed; the screen shows it already.
    void changed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyScanResult(const std::vector<CacheItem>& result);
    // Ends a search once the folders of its merged list were checked; `gone` are the vanished ones.
    void finishScan(const std::vector<CacheItem>& result, const std::set<std::string>& gone);
    void moveProgressed(size_t done, size_t total);
    void finishMove(const std::vector<CacheItem>& tried, const std::vector<DevCacheCleaner::TrashResult>& results);
    // Takes the list the screen shows now, and hands it to the state to keep.
    void setList(std::vector<CacheItem> items);
    void rebuildList();
    void refresh();
    QWidget* buildSectionHeader(DevCacheCleaner::Category category, int64_t bytes, QWidget* parent);

    AppState& app_;
    // Status calls on the listed folders, on threads of their own: a folder on a mount that
    // stopped answering never holds up the screen.
    std::unique_ptr<RunSlot> listChecks_;
    std::unique_ptr<RunSlot> scanChecks_;
    bool checkingFolders_ = false;
    Confirm confirm_;
    std::vector<CacheItem> items_;
    std::set<std::string> selected_;
    bool isScanning_ = false;
    bool deepScan_ = false;
    std::optional<QString> errorMessage_;
    QString statusText_;
    bool isTrashing_ = false;
    double trashProgress_ = 0;
    QString trashStatus_;
    bool appeared_ = false;
    // What the last finished search found when it found nothing: 1 the curated one, 2 the deep
    // one, 3 neither could read the home; 0 when it found something or none has finished.
    int foundNothing_ = 0;
    QString searchFailure_;  // why the last search could not read the home

    QWidget* scanningBlock_ = nullptr;
    TextLabel* scanningText_ = nullptr;
    ActionButton* cancelButton_ = nullptr;
    ActionButton* scanButton_ = nullptr;
    ActionButton* deepButton_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> bloatBoxes_;
    QWidget* emptyState_ = nullptr;
    TextLabel* emptyTitle_ = nullptr;
    TextLabel* emptyText_ = nullptr;
    QWidget* listState_ = nullptr;
    TextLabel* countLabel_ = nullptr;
    ActionButton* selectButton_ = nullptr;
    TextLabel* errorLabel_ = nullptr;
    TextLabel* statusLabel_ = nullptr;
    QWidget* moveBlock_ = nullptr;
    CapsuleBar* moveBar_ = nullptr;
    TextLabel* moveText_ = nullptr;
    ActionButton* trashButton_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    std::vector<DevCacheRow*> rows_;
};

}  // namespace kestrova
