/*
 * Checks the menu that NodeContextMenu::build makes for a scanned node: which actions it holds,
 * which of them are enabled, and how its stage action changes the staged state of the AppState it
 * was built from. Before each test the fixture scans a temporary folder holding one nested file
 * and one top-level file. Actions are looked up by object name, so their titles can change without
 * breaking the lookups. A menu kept past a rescan stages nothing, and the home folder cannot be
 * staged.
 */
#include "widgets/NodeContextMenu.h"

#include "support/TempDir.h"
#include "widgets/WidgetTestSupport.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

class NodeContextMenuTest : public ::testing::Test {
protected:
    // The scan is started and then waited for, so every test begins with a finished tree; the
    // assertion fails the setup if no scan resulted.
    void SetUp() override {
        data.writeFile("Docs/report.pdf", std::string(5000, 'r'));
        data.writeFile("notes.txt", std::string(300, 'n'));
        state = std::make_unique<AppState>();
        state->startScan(data.path());
        waitForScan(*state);
        ASSERT_TRUE(state->hasScan());
    }

    // Titles come back in the menu's order, so comparing lists checks the order as well as the
    // names.
    static QStringList titles(const QMenu& menu) {
        QStringList out;
        for (QAction* a : menu.actions()) out << a->text();
        return out;
    }

    // The menu's action of that name.
    static QAction* action(const QMenu& menu, const char* name) {
        return menu.findChild<QAction*>(name);
    }

    // Members are built in declaration order and destroyed in reverse, so the state goes before
    // the scanned folder and the home it was made under.
    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state;
    QWidget host;
};

TEST_F(NodeContextMenuTest, NoNodeMeansNoMenu) {
    EXPECT_EQ(NodeContextMenu::build(*state, nullptr, &host), nullptr);
}

TEST_F(NodeContextMenuTest, RootCannotBeStagedButCanBeRevealedAndOpened) {
    auto menu = NodeContextMenu::build(*state, state->rootNode(), &host);
    ASSERT_NE(menu, nullptr);
    // The root gets all three actions; only its staging is disabled.
    EXPECT_EQ(titles(*menu), (QStringList{"Stage for Cleanup", "Reveal in File Manager", "Open"}));
    EXPECT_FALSE(action(*menu, "stageAction")->isEnabled());
    EXPECT_TRUE(action(*menu, "revealAction")->isEnabled());
    EXPECT_TRUE(action(*menu, "openAction")->isEnabled());
    for (QAction* a : menu->actions()) EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();
}

TEST_F(NodeContextMenuTest, StagingThroughTheMenuTogglesAndRetitles) {
    FileNode* file = child(state->rootNode(), "notes.txt");
    auto first = NodeContextMenu::build(*state, file, &host);
    EXPECT_TRUE(action(*first, "stageAction")->isEnabled());
    action(*first, "stageAction")->trigger();
    EXPECT_TRUE(file->isStagedForTrash());
    ASSERT_EQ(state->stagedNodes().size(), 1u);

    auto second = NodeContextMenu::build(*state, file, &host);
    EXPECT_EQ(action(*second, "stageAction")->text(), "Unstage from Cleanup");
    action(*second, "stageAction")->trigger();
    EXPECT_FALSE(file->isStagedForTrash());
    EXPECT_TRUE(state->stagedNodes().empty());

    auto third = NodeContextMenu::build(*state, file, &host);
    EXPECT_EQ(action(*third, "stageAction")->text(), "Stage for Cleanup");
}

TEST_F(NodeContextMenuTest, MenuOfAReplacedScanStagesNothing) {
    FileNode* old = child(state->rootNode(), "notes.txt");
    auto menu = NodeContextMenu::build(*state, old, &host);
    // The rescan replaces the tree that the menu was built from.
    state->rescan();
    waitForScan(*state);
    ASSERT_TRUE(state->hasScan());
    // The menu still holds the old tree, so the node is alive, but it no longer belongs to the scan.
    action(*menu, "stageAction")->trigger();
    EXPECT_FALSE(old->isStagedForTrash());
    EXPECT_TRUE(state->stagedNodes().empty());
}

}  // namespace

TEST(NodeContextMenuProtected, TheHomeFolderCannotBeStaged) {
    // A scan of the folder that holds the private home: home is a row like any other folder.
    ScopedHome home;
    home.root().writeFile("home/notes.txt", std::string(300, 'n'));
    home.root().writeFile("other/data.bin", std::string(300, 'd'));
    AppState state;
    state.startScan(home.root().path());
    waitForScan(state);
    ASSERT_TRUE(state.hasScan());
    // Only the child named home should have its stage action disabled; the menu here has no parent
    // widget.
    for (FileNode* child : state.rootNode()->children()) {
        auto menu = NodeContextMenu::build(state, child, nullptr);
        EXPECT_EQ(menu->findChild<QAction*>("stageAction")->isEnabled(), child->name() != "home") << child->name();
    }
}
