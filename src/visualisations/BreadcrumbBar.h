#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace kestrova {

class AppState;
class FileNode;

// The path from the scan root down to the shown folder, one clickable segment per folder, and
// the focus's size and file count on the right.
class BreadcrumbBar : public QWidget {
    Q_OBJECT
public:
    explicit BreadcrumbBar(AppState& app, QWidget* parent = nullptr);

    // The nodes of the path, root first; empty at the root and without a scan.
    static std::vector<FileNode*> pathNodes(FileNode* shown);
    // The text on the right: "<size> · <n> files", or empty without a focus.
    static QString sizeText(const FileNode* focus);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    AppState& app_;
    QHBoxLayout* segments_;
    QLabel* size_;
};

}  // namespace kestrova
