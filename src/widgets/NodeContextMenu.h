#pragma once

#include <QPoint>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace kestrova {

class AppState;
class FileNode;

// The item menu every canvas visualisation offers on a secondary click: stage or unstage the
// item for the Trash, reveal it in the file manager, open it.
class NodeContextMenu {
public:
    // Whether the menu offers staging at all: not for a shape that stands for many small items
    // and only names the folder that holds them.
    enum class Staging { offered, none };

    // The menu for the node; nullptr (no menu at all) when there is no node. Staging is disabled
    // where stagingAllowed says no, and left out with Staging::none.
    static std::unique_ptr<QMenu> build(AppState& app, FileNode* node, QWidget* parent,
                                        Staging staging = Staging::offered);
    // Whether the menus offer staging for the node: never for the scan root (trashing the scanned
    // folder leaves nothing to rescan) nor for a protected item, which the state would refuse.
    static bool stagingAllowed(const AppState& app, const FileNode& node);
    // Gives a menu's "Stage" action its enabled state without a file-system call on the calling
    // thread: at once for an item of the scan (from what the scan read), otherwise disabled and
    // enabled when a worker thread has found the item is not protected (which needs status
    // calls, never answered on a mount that stopped answering). Never enabled for the scan root.
    static void enableStagingWhenAllowed(QAction* stage, const AppState& app, const FileNode& node);
    // False while the action's protection check still runs.
    static bool stagingChecked(const QAction* stage);
    // Builds the menu and runs it at the global position; nothing when there is no node.
    static void exec(AppState& app, FileNode* node, const QPoint& globalPos, QWidget* parent,
                     Staging staging = Staging::offered);
};

}  // namespace kestrova
