/*
 * Builds the context menus of outline rows and runs them. buildFolderRow offers a stage or unstage
 * toggle with reveal and open and no icons; buildListRow offers staging with symbols, a separator,
 * then reveal and open with symbols. Each action copies a Target holding a shared pointer to the
 * scan tree current when the menu was built, which keeps its node alive; staging actions act only
 * while that tree is still the current one, whereas reveal and open run regardless. exec runs a
 * menu modally and gives up ownership if its parent deleted it meanwhile.
 */
#include "visualisations/OutlineRowMenu.h"

#include "widgets/Icons.h"
#include "widgets/NodeContextMenu.h"
#include "widgets/PlatformTexts.h"
#include "state/AppState.h"

#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace kestrova {

namespace {

// Every action holds the node's tree, so a scan finishing while the menu is open frees nothing
// it acts on; staging is left alone once the tree is no longer the current one.
struct Target {
    AppState* app;
    // Owning the tree is what keeps `node` valid inside the actions.
    std::shared_ptr<ScanTree> tree;
    FileNode* node;
    // Compares tree identity, so a new scan makes every action of an open menu leave staging
    // alone.
    bool current() const { return app->scanTree() == tree; }
};

QAction* add(QMenu& menu, const QString& name, const QString& text, const QString& symbol) {
    QAction* action = symbol.isEmpty() ? menu.addAction(text) : menu.addAction(Icons::symbol(symbol), text);
    // The object name lets an action be found by name in the menu.
    action->setObjectName(name);
    return action;
}

void addRevealAndOpen(QMenu& menu, const Target& t, bool symbols) {
    QAction* reveal = add(menu, QStringLiteral("revealAction"), PlatformTexts::adapt(QStringLiteral("Reveal in Finder")),
                          symbols ? QStringLiteral("folder") : QString());
    // AppState is the connection's context object, so the connection goes away with it.
    QObject::connect(reveal, &QAction::triggered, t.app, [t] { t.app->revealInFinder(*t.node); });
    QAction* open = add(menu, QStringLiteral("openAction"), QStringLiteral("Open"),
                        symbols ? QStringLiteral("arrowshape.turn.up.right") : QString());
    QObject::connect(open, &QAction::triggered, t.app, [t] { t.app->openInApp(*t.node); });
}

}  // namespace

std::unique_ptr<QMenu> OutlineRowMenu::buildFolderRow(AppState& app, FileNode* node, QWidget* parent) {
    // A null node gives no menu, and exec then does nothing.
    if (!node) return nullptr;
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("folderRowMenu"));
    const Target t{&app, app.scanTree(), node};
    const bool staged = node->isStagedForTrash();
    QAction* stage = add(*menu, QStringLiteral("stageAction"),
                         staged ? QStringLiteral("Unstage from Cleanup") : QStringLiteral("Stage for Cleanup"), QString());
    // Only the stage direction goes through the allowance check; unstaging stays enabled.
    if (!staged) NodeContextMenu::enableStagingWhenAllowed(stage, app, *node);
    QObject::connect(stage, &QAction::triggered, &app, [t] {
        // The toggle reads the node's state when triggered, not the label chosen when the menu was
        // built.
        if (t.current()) t.app->toggleStaged(t.node);
    });
    addRevealAndOpen(*menu, t, false);
    return menu;
}

std::unique_ptr<QMenu> OutlineRowMenu::buildListRow(AppState& app, FileNode* node, QWidget* parent) {
    if (!node) return nullptr;
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("listRowMenu"));
    const Target t{&app, app.scanTree(), node};
    if (!node->isStagedForTrash()) {
        QAction* stage = add(*menu, QStringLiteral("stageAction"), QStringLiteral("Stage for Cleanup"), QStringLiteral("trash"));
        NodeContextMenu::enableStagingWhenAllowed(stage, app, *node);
        QObject::connect(stage, &QAction::triggered, &app, [t] {
            if (t.current()) t.app->toggleStaged(t.node);
        });
        const auto& staged = app.stagedNodes();
        // A node not marked staged can still be in the staged list, matched by id; it then gets
        // both Stage and Unstage.
        const bool listed = std::any_of(staged.begin(), staged.end(), [&](const NodeRef& r) { return r->id() == node->id(); });
        if (listed) {
            QAction* unstage = add(*menu, QStringLiteral("unstageAction"), QStringLiteral("Unstage"),
                                   QStringLiteral("arrow.uturn.backward"));
            QObject::connect(unstage, &QAction::triggered, &app, [t] {
                if (t.current()) t.app->unstage(t.node);
            });
        }
    } else {
        QAction* unstage = add(*menu, QStringLiteral("unstageAction"), QStringLiteral("Unstage from Cleanup"),
                               QStringLiteral("arrow.uturn.backward"));
        QObject::connect(unstage, &QAction::triggered, &app, [t] {
            if (t.current()) t.app->unstage(t.node);
        });
    }
    menu->addSeparator();
    addRevealAndOpen(*menu, t, true);
    return menu;
}

void OutlineRowMenu::exec(std::unique_ptr<QMenu> menu, const QPoint& globalPos) {
    if (!menu) return;
    // The menu runs its own event loop; should its parent go away meanwhile, the parent deletes it.
    QPointer<QMenu> alive(menu.get());
    menu->exec(globalPos);
    // Releasing without deleting avoids freeing a menu its parent already deleted; otherwise the
    // unique_ptr deletes it on return.
    if (!alive) (void)menu.release();
}

}  // namespace kestrova
