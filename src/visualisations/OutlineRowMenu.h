#pragma once

#include <QPoint>

#include <memory>

class QMenu;
class QWidget;

namespace kestrova {

class AppState;
class FileNode;

// The menus of a row of the folders outline and of the list. Staging is shown disabled where the
// item menus of the canvas views disable it: on the scan root and on protected items.
class OutlineRowMenu {
public:
    // "Stage for Cleanup" or "Unstage from Cleanup", "Reveal in …", "Open", all text.
    static std::unique_ptr<QMenu> buildFolderRow(AppState& app, FileNode* node, QWidget* parent);
    // With symbols: "Stage for Cleanup" (and "Unstage" while the node's id is on the staging
    // list though it carries no mark) or "Unstage from Cleanup"; a divider; "Reveal in …", "Open".
    static std::unique_ptr<QMenu> buildListRow(AppState& app, FileNode* node, QWidget* parent);
    // Runs a built menu at a global position.
    static void exec(std::unique_ptr<QMenu> menu, const QPoint& globalPos);
};

}  // namespace kestrova
