#pragma once

#include "state/SizeMode.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace kestrova {

class FileNode;

// The small panel that names the item under the pointer and its size. It is an overlay child of
// a canvas that lets every pointer event through to the canvas below.
class HoverTooltip : public QWidget {
    Q_OBJECT
public:
    explicit HoverTooltip(QWidget* parent);

    // Shows the node's panel with its centre 12 points right of and 12 below `anchor` (in the
    // parent's coordinates), moved back inside the parent where it would stick out.
    void present(const FileNode& node, const std::optional<QString>& detail, const QPoint& anchor);
    // Shows the node's panel with its top-left corner at `topLeft` (in the parent's coordinates),
    // moved back inside the parent where it would stick out.
    void presentAtCorner(const FileNode& node, const std::optional<QString>& detail, const QPoint& topLeft);
    // Hides the panel.
    void dismiss();
    // The size basis the panel prints a node's size in: the one the canvas below weighs by.
    void setSizeMode(SizeMode mode) { sizeMode_ = mode; }
    // The second line on show (the detail, or the size and file count).
    const QString& detailLine() const { return detail_; }

    // The two lines of the panel: the name, then `detail` when given, else the size on `mode`'s
    // basis and, for a folder, " · " and its file count ("12.3 GB · 452 files").
    static QString text(const FileNode& node, const std::optional<QString>& detail, SizeMode mode = SizeMode::logical);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place(const FileNode& node, const std::optional<QString>& detail, const QPoint& at, bool corner);

    QString name_;
    QString detail_;
    SizeMode sizeMode_ = SizeMode::logical;
};

}  // namespace kestrova
