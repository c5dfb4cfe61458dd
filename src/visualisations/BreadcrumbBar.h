#pragma once

#include "state/SizeMode.h"

#include <QPixmap>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;

namespace kestrova {

class AppState;
class FileNode;

// The path from the scan root down to the shown folder, one clickable segment per folder, and
// the focus's size and file count on the right. A path too long for the bar shows the root, "…"
// and the last levels that fit; the tooltip holds the full path. Only the shown segments are
// widgets, so a focus thousands of levels deep costs no more than a shallow one, and the bar
// never asks the window for more width than a short path would.
class BreadcrumbBar : public QWidget {
    Q_OBJECT
public:
    explicit BreadcrumbBar(AppState& app, QWidget* parent = nullptr);

    // The nodes of the path, root first; empty at the root and without a scan.
    static std::vector<FileNode*> pathNodes(FileNode* shown);
    // The text on the right: "<size> · <n> files", the size on the basis the views weigh by,
    // or empty without a focus.
    static QString sizeText(const FileNode* focus, SizeMode mode);

    // The nodes of the segments on show, left to right; a null entry stands for the "…" of the
    // levels left out.
    std::vector<FileNode*> shownSegments() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void arrange();
    QAbstractButton* segment(size_t index);

    AppState& app_;
    std::vector<FileNode*> path_;
    // Reused from one focus to the next; only the first shownCount_ are visible.
    std::vector<QAbstractButton*> segments_;
    size_t shownCount_ = 0;
    // Where the first hidden level would be, or 0 when the whole path shows.
    size_t ellipsisAfter_ = 0;
    QLabel* ellipsis_;
    QLabel* size_;
    std::vector<QPoint> chevrons_;
    QPixmap chevron_;
};

}  // namespace kestrova
