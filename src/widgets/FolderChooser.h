#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QDialogButtonBox;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace kestrova {

class ReadingControl;
class TextLabel;

// The window-modal dialog in which the user picks the one folder to scan. It shows a folder's
// subfolders (hidden ones left out, sorted by name), with a path field, an Up button and
// shortcuts to the home folder and the computer's root. Every listing is read on a thread of its
// own: the window's thread never looks at the file system, so a folder that does not answer (a
// mount whose server went away) shows "Reading…" while the user goes elsewhere at once. A
// listing nobody waits for any more is left behind; a mount has at most one such listing, and
// asking for a folder there again waits for that one instead of starting another. The list
// comes from what the listing itself says, all its rows at once; links are looked at apart,
// grouped by the mount their target names, and their rows added as they come, so that a link
// into a mount that does not answer costs its own row and nothing else.
class FolderChooser : public QDialog {
    Q_OBJECT
public:
    // Opens on `folder` (the file system's bytes, absolute).
    explicit FolderChooser(const std::string& folder, QWidget* parent = nullptr);
    ~FolderChooser() override;

    // Shows the subfolders of `path` (the file system's bytes, absolute), read on a worker.
    void openFolder(const std::string& path);
    // The folder shown, or being read.
    const std::string& folder() const { return folder_; }
    // True from the moment a folder is asked for until its listing has arrived.
    bool isReading() const { return reading_; }
    // True while links of the folder shown are still being looked at.
    bool isReadingLinks() const { return linksPending_ > 0; }

    // What Scan hands back: the path typed into the field when it was edited since the folder
    // was shown, else the selected subfolder, else the folder shown. Only a path: nothing here
    // checks it (the scan looks at it first, on its own thread).
    std::string chosenPath() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row;
    struct Listing;
    class Rows;
    // Reads the subfolders of `folder`, on a worker thread: the listing's own types decide, an
    // entry whose type the listing does not give is asked without following it (a mount point
    // in the table is a folder, unasked), and links are only read, for the mount their target
    // names.
    static Listing readSubfolders(const std::string& folder);
    // Of the links `names` in `folder`, those to a folder (a link to a folder is a folder to
    // choose), sorted; on a worker thread.
    static std::vector<Row> linkedFolders(const std::string& folder, const std::vector<std::string>& names,
                                          const ReadingControl& run);
    void showListing(const std::string& path, Listing listing);
    void addLinkedFolders(uint64_t listing, std::vector<Row> rows);
    // The path a text of the field names: absolute, or relative to the folder shown.
    std::string pathOf(QString typed) const;
    void showMessage(const QString& text);
    void openRow();
    void openTyped();
    std::string typedPath() const;

    std::string folder_;
    bool reading_ = false;
    bool edited_ = false;
    // The listing shown (each opening counts one), and its links still looked at.
    uint64_t listing_ = 0;
    int linksPending_ = 0;
    QToolButton* up_;
    QLineEdit* field_;
    QStackedWidget* pages_;
    QListView* list_;
    Rows* rows_;
    TextLabel* message_;
    QTimer* readingNote_;
    QDialogButtonBox* buttons_;
};

}  // namespace kestrova
