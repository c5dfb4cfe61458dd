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
    // where the state does not offer it, and left out with Staging::none.
    static std::unique_ptr<QMenu> build(AppState& app, FileNode* node, QWidget* parent,
                                        Staging staging = Staging::offered);
    // Gives a menu's "Stage" action its enabled state at once, by the state's one staging rule
    // (AppState::offersStaging), decided from what the scan read without a file-system call:
    // never for the scan root, a mount the scan passed over or a protected item.
    static void enableStagingWhenAllowed(QAction* stage, const AppState& app, const FileNode& node);
    // Builds the menu and runs it at the global position; nothing when there is no node.
    static void exec(AppState& app, FileNode* node, const QPoint& globalPos, QWidget* parent,
                     Staging staging = Staging::offered);
};

}  // namespace kestrova
