#pragma once

#include "search/FolderSearchRanking.h"
#include "state/BackgroundHeld.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QPushButton;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace kestrova {

class AppState;
class FileNode;
class ScanTree;
class FolderSearchResultsModel;
class SegmentedControl;
class TextLabel;

// The Folder Search screen: finds items of the current scan by name as the user types, narrowed
// by kind, category, size and age, ranked best first, and opens one in the analysis pane. Its
// state starts afresh with every screen; ranking waits for a pause in typing.
class FolderSearchView : public QWidget {
    Q_OBJECT

public:
    using KindFilter = FolderSearchRanking::KindFilter;
    using ByteFilter = FolderSearchRanking::ByteFilter;
    using AgeFilter = FolderSearchRanking::AgeFilter;

    // Where "now", the locale and the time zone come from (tests fix them).
    struct Clock {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        QLocale locale = QLocale::system();
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    // The pause after the last change before a ranking runs.
    static constexpr int kPauseMilliseconds = 160;

    explicit FolderSearchView(AppState& app, QWidget* parent = nullptr);

    // The field's text, exactly as typed.
    QString query() const;
    void setQuery(const QString& text);
    KindFilter kind() const { return kind_; }
    void setKind(KindFilter kind);
    std::optional<FileTypeCategory> category() const { return category_; }
    void setCategory(std::optional<FileTypeCategory> category);
    ByteFilter minBytes() const { return minBytes_; }
    void setMinBytes(ByteFilter bytes);
    AgeFilter age() const { return age_; }
    void setAge(AgeFilter age);
    // Sets all four filters back to their defaults; the query stays.
    void clearFilters();

    // True when any filter differs from its default.
    bool hasActiveFilter() const;
    // The query and the four filters' raw values joined by "|"; a change restarts the pause.
    QString searchKey() const;
    // The nodes of the last finished ranking, best first.
    const std::vector<FileNode*>& results() const { return results_; }
    // The highlighted result's index; -1 exactly when there are no results.
    int selectedIndex() const { return selectedIndex_; }
    // Moves the highlight by `delta` rows, wrapping around; nothing without results.
    void moveSelection(int delta);
    // Selects the node, drills into it when it is a folder, and switches to Analysis.
    void open(FileNode* node);
    // True while a ranking waits for the scan's names to be folded.
    bool isWaitingForNames() const { return rankWaiting_; }
    // The highlighted result's row actions (the row menu's and Ctrl+Return's, Ctrl+Y's).
    void revealSelected();
    void previewSelected();

    // The date column's text: "" without a date, "HH:mm" for today, else "MMM d".
    static QString shortDate(std::optional<int64_t> seconds, const Clock& clock);
    // Replaces the clock (tests).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // What "Reveal in File Manager" and "Quick Look" do with a row's node (tests replace them).
    using RowAction = std::function<void(const FileNode&)>;
    void setReveal(RowAction reveal) { reveal_ = std::move(reveal); }
    void setPreview(RowAction preview) { preview_ = std::move(preview); }

    // The search field, the result list and its model (tests and the screenshot driver).
    QLineEdit* field() const { return field_; }
    QListView* list() const { return list_; }
    FolderSearchResultsModel* model() const { return model_; }
    // Which part shows below the filters: the start hint, no matches, or the results.
    enum class Content { hint, noMatches, results };
    Content content() const;

signals:
    // A ranking has run and its results are shown.
    void rankingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildInput();
    void buildFilters();
    void buildContent();
    // Restarts the search task for the current key.
    void keyChanged();
    void rank();
    void applyFilterChange();
    void refreshFilterControls();
    void refreshContent();
    void setSelectedIndex(int index);
    FileNode* selectedNode() const;
    void showRowMenu(const QPoint& pos);

public:
    // The menu of a result row: Open, Reveal in File Manager, Quick Look, Copy Path.
    QMenu* rowMenu(FileNode* node, QWidget* parent);

private:
    QWidget* chip(const QString& title, const QColor& color, std::function<void()> onRemove);

    AppState& app_;
    Clock clock_;
    RowAction reveal_;
    RowAction preview_;
    KindFilter kind_;
    std::optional<FileTypeCategory> category_;
    ByteFilter minBytes_;
    AgeFilter age_;
    std::vector<FileNode*> results_;
    // The tree the results point into, held as long as they are.
    BackgroundHeld<ScanTree> resultsTree_;
    int selectedIndex_ = -1;
    QString lastKey_;
    bool rankWaiting_ = false;
    QTimer* pause_ = nullptr;

    QLineEdit* field_ = nullptr;
    QToolButton* clearQuery_ = nullptr;
    SegmentedControl* kindPicker_ = nullptr;
    QToolButton* categoryMenu_ = nullptr;
    QToolButton* sizeMenu_ = nullptr;
    QToolButton* ageMenu_ = nullptr;
    QPushButton* clearFilters_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QHBoxLayout* chipLayout_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    TextLabel* hintTitle_ = nullptr;
    TextLabel* noMatchesText_ = nullptr;
    TextLabel* loosenText_ = nullptr;
    QListView* list_ = nullptr;
    FolderSearchResultsModel* model_ = nullptr;
    TextLabel* countText_ = nullptr;
};

}  // namespace kestrova
