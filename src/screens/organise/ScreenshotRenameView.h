#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QProgressBar;
class QStackedWidget;
class QTableView;

namespace kestrova {

class ActionButton;
class AppState;
class RunSlot;
class ScreenshotCandidateModel;
class Spinner;
class TextLabel;

// The Screenshot rename screen: picks one of six folders, has the state scan it, lists the
// screenshots it proposes new names for, and renames the selected ones in place. The folder
// choice and the selection belong to the screen and start afresh each time it is built; the
// list, the busy flags and the texts live in the state.
class ScreenshotRenameView : public QWidget {
    Q_OBJECT
public:
    // The folders on offer, in the picker's order: where GNOME saves screenshots
    // (Pictures/Screenshots), where KDE saves them (Pictures), then the usual user folders.
    enum class FolderChoice { screenshots, pictures, downloads, desktop, documents, home };

    explicit ScreenshotRenameView(AppState& app, QWidget* parent = nullptr);
    ~ScreenshotRenameView() override;

    // The folder shown in the picker.
    FolderChoice folderChoice() const { return folderChoice_; }
    // Chooses a folder as the picker does: the selection is emptied and the folder scanned, so
    // the list never shows another folder than the one chosen.
    void setFolderChoice(FolderChoice choice);
    // The chosen folder's path: the XDG user folder (its default when user-dirs.dirs names
    // none), or the home folder for Home, as read when the screen was built; empty while the
    // user's folder settings are still being read.
    std::string folderURL() const;
    // Whether the user's folder settings are still being read (a scan waits for them).
    bool isReadingFolders() const { return !folders_; }
    // The paths of the selected rows.
    const std::set<std::string>& selectedRows() const { return selectedRows_; }
    // Selects the rows with these paths, as the list does.
    void setSelectedRows(const std::set<std::string>& paths);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scanFolder();
    // Scans the chosen folder, or once the folders are known.
    void startScan();
    void rename();
    void refresh();
    void refreshList();
    void readSelection();

    AppState& app_;
    // Where the desktop keeps screenshots, so that showing the screen scans them.
    FolderChoice folderChoice_ = FolderChoice::screenshots;
    // The folder of each choice, once read; a scan asked for before waits for them.
    std::optional<std::vector<std::string>> folders_;
    bool scanWhenKnown_ = false;
    std::unique_ptr<RunSlot> folderRead_;
    std::set<std::string> selectedRows_;
    bool applyingSelection_ = false;

    QComboBox* picker_ = nullptr;
    ActionButton* scanButton_ = nullptr;
    ActionButton* cancelButton_ = nullptr;
    Spinner* scanSpinner_ = nullptr;
    ActionButton* renameButton_ = nullptr;
    QWidget* scanBar_ = nullptr;
    QWidget* renameBar_ = nullptr;
    QProgressBar* renameProgress_ = nullptr;
    QWidget* statusLine_ = nullptr;
    TextLabel* status_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    TextLabel* emptyTitle_ = nullptr;
    QTableView* list_ = nullptr;
    ScreenshotCandidateModel* model_ = nullptr;
};

}  // namespace kestrova
