#include "widgets/NodeContextMenu.h"

#include "widgets/PlatformTexts.h"
#include "state/AppState.h"
#include "state/RunSlot.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>

namespace kestrova {

namespace {

const char* const kChecking = "kestrovaStagingChecking";

// Runs the protection check of one action; goes with the action, and a check still running then
// posts nothing.
class StagingCheck : public QObject {
public:
    explicit StagingCheck(QAction* stage) : QObject(stage), slot_(this, QThreadPool::globalInstance()) {}
    void start(std::string path) {
        QPointer<QAction> stage(static_cast<QAction*>(parent()));
        slot_.startDetached<bool>([path = std::move(path)](const RunControl&) { return AppState::isProtectedPath(path); },
                                  [stage](bool isProtected) {
                                      if (!stage) return;
                                      stage->setProperty(kChecking, false);
                                      stage->setEnabled(!isProtected);
                                  });
    }

private:
    RunSlot slot_;
};

}  // namespace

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

bool NodeContextMenu::stagingAllowed(const AppState& app, const FileNode& node) {
    if (app.rootNode() && node.id() == app.rootNode()->id()) return false;
    return !AppState::isProtected(node);
}

void NodeContextMenu::enableStagingWhenAllowed(QAction* stage, const AppState& app, const FileNode& node) {
    stage->setEnabled(false);
    if (app.rootNode() && node.id() == app.rootNode()->id()) return;
    // An item of the scan is judged from what the scan read; anything else on a worker.
    if (const std::optional<bool> known = app.isProtectedAsScanned(node)) {
        stage->setEnabled(!*known);
        return;
    }
    stage->setProperty(kChecking, true);
    (new StagingCheck(stage))->start(node.path());
}

bool NodeContextMenu::stagingChecked(const QAction* stage) {
    return !stage->property(kChecking).toBool();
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
