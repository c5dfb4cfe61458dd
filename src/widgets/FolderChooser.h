#pragma once

#include <QDialog>

#include <string>

class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace kestrova {

class TextLabel;

// The window-modal dialog in which the user picks the one folder to scan. It shows a folder's
// subfolders (hidden ones left out, sorted by name), with a path field, an Up button and
// shortcuts to the home folder and the computer's root. Every listing is read on a thread of its
// own: the window's thread never looks at the file system, so a folder that does not answer (a
// mount whose server went away) shows "Reading…" while the user goes elsewhere at once. A
// listing nobody waits for any more is left behind; a folder has at most one such listing, and
// asking for it again waits for that one instead of starting another.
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

    // What Scan hands back: the path typed into the field when it was edited since the folder
    // was shown, else the selected subfolder, else the folder shown. Only a path: nothing here
    // checks it (the scan looks at it first, on its own thread).
    std::string chosenPath() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Listing;
    // Reads the subfolders of `folder`, on a worker thread: the listing's own types decide, and
    // only an entry whose type the listing does not give, or a link, is looked at with a status
    // call (a link to a folder is a folder to choose).
    static Listing readSubfolders(const std::string& folder);
    void showListing(const std::string& path, Listing listing);
    void showMessage(const QString& text);
    void openRow();
    void openTyped();
    std::string typedPath() const;

    std::string folder_;
    bool reading_ = false;
    bool edited_ = false;
    QToolButton* up_;
    QLineEdit* field_;
    QStackedWidget* pages_;
    QListWidget* list_;
    TextLabel* message_;
    QTimer* readingNote_;
    QDialogButtonBox* buttons_;
};

}  // namespace kestrova
