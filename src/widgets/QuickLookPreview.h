#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace kestrova {

class FileNode;
class ReadingRun;

// The preview window of the process: one shared object that holds the item to preview and shows
// it in a window of its own (an image, the start of a text file, or else the item's icon and
// details). Showing another item while the window is open hands it the new item; Space or Escape
// in the window closes it. The item's name shows at once; its status and a file's content (an
// image, text) are read and decoded on a worker thread, the window saying it is loading
// meanwhile, and shown when they arrive (the item's icon and details when there is no content to
// show), unless the window was closed or handed another item meanwhile. GUI thread only.
class QuickLookPreview : public QObject {
    Q_OBJECT
public:
    // The one instance, created on first use.
    static QuickLookPreview& shared();
    ~QuickLookPreview() override;

    // Previews the node's item; a folder's details use the scanned totals.
    void show(const FileNode& node);
    // Previews the item at the path (raw bytes) and brings the window to the front.
    void show(const std::string& path);
    // The item last shown; nothing before the first show.
    const std::optional<std::string>& url() const { return url_; }

    // True while the preview window is shown.
    bool isOpen() const;
    // Closes the window; the item stays remembered.
    void close();
    // The preview window; null before the first show.
    QWidget* window() const;
    // True while the status or the content of the item shown is still being read.
    bool isLoading() const { return loading_; }

signals:
    // The item shown has been read and is on the window (its content, or its details when there
    // is none to show).
    void contentShown();

public:

    // Where a preview window of the size opens: centred over the anchor (the window it was
    // asked from, in screen coordinates) and moved or shrunk as needed to lie wholly inside
    // the available room of the anchor's screen.
    static QRect placement(const QRect& anchor, const QRect& available, QSize size);

private:
    struct Known;
    QuickLookPreview();
    void present(const std::string& path, const Known* known);
    // Reads the item's status, then its content, on a reading run of its own.
    void startRead(const std::string& path, const QString& knownSize, std::optional<int64_t> knownFiles);
    void placeOnAnchorScreen();
    // Makes the read in flight stale: it stops early and its result is dropped.
    void dropPendingRead();

    std::optional<std::string> url_;
    QPointer<QWidget> window_;
    std::unique_ptr<ReadingRun> reads_;
    // What the window shows of the item being read; GUI thread only.
    struct Shown;
    std::unique_ptr<Shown> shown_;
    bool loading_ = false;
};

}  // namespace kestrova
