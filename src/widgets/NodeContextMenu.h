#pragma once

#include <QPoint>
#include <memory>

class QMenu;
class QWidget;

namespace kestrova {

class AppState;
class FileNode;

// The item menu every canvas visualisation offers on a secondary click: stage or unstage the
// item for the Trash, reveal it in the file manager, open it.
class NodeContextMenu {
public:
    // The menu for the node; nullptr (no menu at all) when there is no node. Staging is disabled
    // where stagingAllowed says no.
    static std::unique_ptr<QMenu> build(AppState& app, FileNode* node, QWidget* parent);
    // Whether the menus offer staging for the node: never for the scan root (trashing the scanned
    // folder leaves nothing to rescan) nor for a protected item, which the state would refuse.
    static bool stagingAllowed(const AppState& app, const FileNode& node);
    // Builds the menu and runs it at the global position; nothing when there is no node.
    static void exec(AppState& app, FileNode* node, const QPoint& globalPos, QWidget* parent);
};

}  // namespace kestrova
