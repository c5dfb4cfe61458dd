#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <optional>
#include <string>

class QWidget;

namespace kestrova {

class FileNode;

// The preview window of the process: one shared object that holds the item to preview and shows
// it in a window of its own (an image, the start of a text file, or else the item's icon and
// details). Showing another item while the window is open hands it the new item; Space or Escape
// in the window closes it. GUI thread only.
class QuickLookPreview : public QObject {
    Q_OBJECT
public:
    // The one instance, created on first use.
    static QuickLookPreview& shared();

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

    // Where a preview window of the size opens: centred over the anchor (the window it was
    // asked from, in screen coordinates) and moved or shrunk as needed to lie wholly inside
    // the available room of the anchor's screen.
    static QRect placement(const QRect& anchor, const QRect& available, QSize size);

private:
    struct Known;
    QuickLookPreview();
    void present(const std::string& path, const Known* known);
    void placeOnAnchorScreen();

    std::optional<std::string> url_;
    QPointer<QWidget> window_;
};

}  // namespace kestrova
