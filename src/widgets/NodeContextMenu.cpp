#include "widgets/NodeContextMenu.h"

#include "widgets/PlatformTexts.h"
#include "state/AppState.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace kestrova {

std::unique_ptr<QMenu> NodeContextMenu::build(AppState& app, FileNode* node, QWidget* parent, Staging staging) {
    if (!node) return nullptr;
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("nodeContextMenu"));

    // The menu keeps the node's tree alive while it is open: a scan that finishes meanwhile
    // replaces the state's tree but must not free the node the menu acts on.
    const std::shared_ptr<ScanTree> tree = app.scanTree();
    AppState* state = &app;

    if (staging == Staging::offered) {
        const bool staged = node->isStagedForTrash();
        QAction* stage = menu->addAction(staged ? QStringLiteral("Unstage from Cleanup") : QStringLiteral("Stage for Cleanup"));
        stage->setObjectName(QStringLiteral("stageAction"));
        if (!staged) enableStagingWhenAllowed(stage, app, *node);
        QObject::connect(stage, &QAction::triggered, &app, [state, tree, node] {
            // Staging belongs to the current tree; a node of a replaced scan is left alone.
            if (state->scanTree() != tree) return;
            state->toggleStaged(node);
        });
    }

    QAction* reveal = menu->addAction(PlatformTexts::adapt(QStringLiteral("Reveal in Finder")));
    reveal->setObjectName(QStringLiteral("revealAction"));
    QObject::connect(reveal, &QAction::triggered, &app, [state, tree, node] { state->revealInFinder(*node); });

    QAction* open = menu->addAction(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("openAction"));
    QObject::connect(open, &QAction::triggered, &app, [state, tree, node] { state->openInApp(*node); });

    return menu;
}

void NodeContextMenu::enableStagingWhenAllowed(QAction* stage, const AppState& app, const FileNode& node) {
    stage->setEnabled(app.offersStaging(node));
}

void NodeContextMenu::exec(AppState& app, FileNode* node, const QPoint& globalPos, QWidget* parent, Staging staging) {
    std::unique_ptr<QMenu> menu = build(app, node, parent, staging);
    if (!menu) return;
    // The menu runs its own event loop; should its parent go away meanwhile, the parent deletes it.
    QPointer<QMenu> alive(menu.get());
    menu->exec(globalPos);
    if (!alive) (void)menu.release();
}

}  // namespace kestrova
