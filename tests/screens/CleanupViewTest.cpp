// The Cleanup screen: staged rows and total, removal of single rows, and the confirmed move of
// the staging list to the Trash of a private HOME.
#include "core/scan/ByteFormatter.h"
#include "screens/cleanup/CleanupView.h"
#include "screens/cleanup/StagedItemDelegate.h"
#include "screens/cleanup/StagedItemsModel.h"
#include "support/StateWaits.h"
#include "widgets/TextLabel.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

class CleanupViewTest : public ::testing::Test {
protected:
    CleanupViewTest() {
        home.root().writeFile("home/stuff/a.bin", std::string(1536, 'a'));
        home.root().writeFile("home/stuff/b.bin", std::string(1000, 'b'));
        home.root().writeFile("home/stuff/sub/c.txt", "ccc");
        stuff = home.home() + "/stuff";
        app.startScan(stuff);
        waitForScan();
        window.resize(760, 520);
        auto* layout = new QVBoxLayout(&window);
        view = new CleanupView(app);
        layout->addWidget(view);
        view->setConfirm([this](const QString& title, const QString& message) {
            asked << title + QStringLiteral(" | ") + message;
            return answer;
        });
    }

    void waitForScan() {
        test::waitForScan(app);
        ASSERT_TRUE(app.hasScan());
    }

    FileNode* child(const char* name) const {
        for (FileNode* c : app.rootNode()->children())
            if (c->name() == name) return c;
        return nullptr;
    }

    void showActive() {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QPushButton* moveButton() const { return view->findChild<QPushButton*>(QStringLiteral("moveToTrashButton")); }
    bool shows(const char* name) const { return view->findChild<QWidget*>(name)->isVisibleTo(view); }
    QString total() const { return view->findChild<QLabel*>(QStringLiteral("totalStaged"))->text(); }

    test::ScopedHome home;
    std::string stuff;
    AppState app;
    QWidget window;
    CleanupView* view = nullptr;
    QStringList asked;
    bool answer = false;
};

TEST_F(CleanupViewTest, NothingStagedShowsTheEmptyStateAndNoMoveButton) {
    showActive();
    EXPECT_TRUE(shows("emptyState"));
    EXPECT_FALSE(shows("stagedList"));
    EXPECT_FALSE(moveButton()->isVisibleTo(view));
    EXPECT_FALSE(shows("trashProgress"));
    EXPECT_EQ(total(), QStringLiteral("0 B"));
    // Without the button its shortcut does nothing either. A shortcut presses its button at
    // once (the click follows later), so the press tells whether the key reached it.
    QSignalSpy pressed(moveButton(), &QPushButton::pressed);
    QTest::keyClick(&window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_FALSE(moveButton()->isDown());
    EXPECT_TRUE(asked.isEmpty());
    view->requestMoveToTrash();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(CleanupViewTest, ButtonTotalAndConfirmationFollowTheStagingList) {
    struct Case {
        std::vector<const char*> staged;
        const char* button;
        const char* question;  // %1: the total
    };
    const Case cases[] = {
        {{"a.bin"}, "Move 1 to Trash", "Move 1 staged item to Trash? | %1 will be recoverable from the Trash."},
        {{"b.bin"}, "Move 1 to Trash", "Move 1 staged item to Trash? | %1 will be recoverable from the Trash."},
        {{"a.bin", "b.bin", "sub"}, "Move 3 to Trash",
         "Move 3 staged items to Trash? | %1 will be recoverable from the Trash."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (const NodeRef& r : std::vector<NodeRef>(app.stagedNodes())) app.unstage(r.node);
        // The total is what the move frees: the bytes the staged items take on disk, which
        // depend on the file system the test runs on.
        int64_t onDisk = 0;
        for (const char* name : c.staged) {
            app.toggleStaged(child(name));
            onDisk += child(name)->scannedBytesOnDisk();
        }
        ASSERT_GT(onDisk, 0);
        const QString totalText = QString::fromStdString(ByteFormatter::string(onDisk));
        ASSERT_EQ(app.stagedNodes().size(), c.staged.size());
        EXPECT_TRUE(moveButton()->isVisibleTo(view));
        EXPECT_TRUE(shows("stagedList"));
        EXPECT_EQ(moveButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(total(), totalText);
        asked.clear();
        QTest::mouseClick(moveButton(), Qt::LeftButton);
        EXPECT_EQ(asked, QStringList{QString::fromUtf8(c.question).arg(totalText)});
    }
    // Answered with Cancel every time: nothing moved.
    EXPECT_EQ(app.stagedNodes().size(), 3u);
    EXPECT_FALSE(app.isTrashingStaged());
}

TEST_F(CleanupViewTest, CancelMovesNothing) {
    app.toggleStaged(child("a.bin"));
    answer = false;
    showActive();
    // A shortcut presses its button visibly, so the click follows shortly after the key.
    QSignalSpy pressed(moveButton(), &QPushButton::clicked);
    QTest::keyClick(&window, Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(pressed.wait(30000));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(app.isTrashingStaged());
    EXPECT_EQ(app.stagedNodes().size(), 1u);
    EXPECT_TRUE(fs::exists(stuff + "/a.bin"));
    EXPECT_FALSE(fs::exists(home.home() + "/.local/share/Trash/files/a.bin"));
}

TEST_F(CleanupViewTest, ConfirmedMoveGoesToTheTrashShowsProgressThenRescans) {
    app.toggleStaged(child("a.bin"));
    app.toggleStaged(child("sub"));
    answer = true;
    showActive();
    QTest::mouseClick(moveButton(), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);

    // The list empties at once; the progress shows until the move is over.
    ASSERT_TRUE(app.isTrashingStaged());
    EXPECT_FALSE(moveButton()->isVisibleTo(view));
    EXPECT_TRUE(shows("trashProgress"));
    EXPECT_TRUE(shows("stagedList"));
    EXPECT_FALSE(shows("emptyState"));
    EXPECT_EQ(total(), QStringLiteral("0 B"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("trashStatus"))->text(), QStringLiteral("Moving 2 items to Trash…"));

    while (app.isTrashingStaged()) {
        QSignalSpy spy(&app, &AppState::isTrashingStagedChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
    EXPECT_FALSE(shows("trashProgress"));
    EXPECT_TRUE(shows("emptyState"));
    waitForScan();

    const std::string trash = home.home() + "/.local/share/Trash/files/";
    EXPECT_TRUE(fs::exists(trash + "a.bin"));
    EXPECT_TRUE(fs::exists(trash + "sub/c.txt"));
    EXPECT_FALSE(fs::exists(stuff + "/a.bin"));
    EXPECT_TRUE(fs::exists(stuff + "/b.bin"));
    // The rescan sees what is left.
    EXPECT_EQ(child("a.bin"), nullptr);
    EXPECT_NE(child("b.bin"), nullptr);
    // The outcome stays on the screen after the rescan.
    auto* result = view->findChild<TextLabel*>(QStringLiteral("trashResult"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isVisibleTo(view));
    EXPECT_EQ(result->text(), QStringLiteral("Moved 2 items to Trash."));
    EXPECT_EQ(result->tone(), TextLabel::Tone::primary);
}

// A move that leaves an item in place says so, with the reason, in red and whole, on the screen
// the rescan brings back, until the next move starts.
TEST_F(CleanupViewTest, AnItemThatStaysIsToldWithItsReasonAfterTheRescan) {
    app.toggleStaged(child("a.bin"));
    app.toggleStaged(child("b.bin"));
    fs::remove(stuff + "/b.bin");
    answer = true;
    showActive();
    QTest::mouseClick(moveButton(), Qt::LeftButton);
    while (app.isTrashingStaged()) {
        QSignalSpy spy(&app, &AppState::isTrashingStagedChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
    waitForScan();
    QCoreApplication::sendPostedEvents();  // the layouts take in the new text

    auto* result = view->findChild<TextLabel*>(QStringLiteral("trashResult"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isVisibleTo(view));
    EXPECT_EQ(result->text(), "Moved 1 item to Trash. 1 item could not be moved. Cannot move " +
                                  QString::fromStdString(stuff) + "/b.bin to the Trash: No such file or directory.");
    EXPECT_EQ(result->tone(), TextLabel::Tone::failure);
    EXPECT_FALSE(result->isTruncated());
    EXPECT_GE(result->height(), result->heightForWidth(result->width()));

    app.toggleStaged(child("sub"));
    app.sendStagedToTrash();  // the next move: its progress, then its own outcome
    EXPECT_FALSE(result->isVisibleTo(view));
    while (app.isTrashingStaged()) {
        QSignalSpy spy(&app, &AppState::isTrashingStagedChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
    EXPECT_EQ(result->text(), QStringLiteral("Moved 1 item to Trash."));
    EXPECT_EQ(result->tone(), TextLabel::Tone::primary);
    waitForScan();
}

// However many items a move leaves and however long their paths, each one is named whole: the
// text wraps to the width and is never cut; past a few lines it scrolls to its end.
TEST_F(CleanupViewTest, EveryItemAMoveLeavesIsNamedWhole) {
    for (const char* name : {"a.bin", "b.bin", "sub"}) app.toggleStaged(child(name));
    // No Trash can be made: nothing moves, and each reason names two long paths.
    fs::create_directories(home.home() + "/.local/share");
    std::ofstream(home.home() + "/.local/share/Trash") << "not a folder";
    showActive();
    app.sendStagedToTrash();
    while (app.isTrashingStaged()) {
        QSignalSpy spy(&app, &AppState::isTrashingStagedChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
    waitForScan();
    QCoreApplication::sendPostedEvents();

    auto* result = view->findChild<TextLabel*>(QStringLiteral("trashResult"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isVisibleTo(view));
    EXPECT_EQ(result->text().count(QStringLiteral("\nCannot move ")), 3);
    EXPECT_FALSE(result->isTruncated());
    EXPECT_GE(result->height(), result->heightForWidth(result->width()));
    // Higher than the room it has: the rest is a scroll away.
    auto* area = view->findChild<QScrollArea*>(QStringLiteral("trashResultArea"));
    ASSERT_TRUE(area);
    EXPECT_LT(area->viewport()->height(), result->height());
    EXPECT_EQ(area->verticalScrollBar()->maximum(), result->height() - area->viewport()->height());
    EXPECT_EQ(app.stagedNodes().size(), 3u);  // and every one of them is still staged
}

TEST_F(CleanupViewTest, ARowsRemoveButtonUnstagesIt) {
    app.toggleStaged(child("a.bin"));
    app.toggleStaged(child("b.bin"));
    showActive();
    auto* list = view->findChild<QTreeView*>(QStringLiteral("stagedList"));
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("a.bin"));

    auto clickRemove = [&](int row) {
        const QRect button = StagedItemDelegate::removeButtonRect(list->visualRect(list->model()->index(row, 0)));
        QSignalSpy changed(&app, &AppState::stagedNodesChanged);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
        ASSERT_TRUE(changed.wait(30000));
    };
    clickRemove(0);
    ASSERT_EQ(app.stagedNodes().size(), 1u);
    EXPECT_EQ(app.stagedNodes()[0]->name(), "b.bin");
    EXPECT_FALSE(child("a.bin")->isStagedForTrash());
    EXPECT_EQ(moveButton()->text(), QStringLiteral("Move 1 to Trash"));

    // A click elsewhere on the row removes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(app.stagedNodes().size(), 1u);

    clickRemove(0);
    EXPECT_TRUE(app.stagedNodes().empty());
    EXPECT_TRUE(shows("emptyState"));
    EXPECT_FALSE(moveButton()->isVisibleTo(view));
}

}  // namespace

// A folder a tool measured without listing it has no file count to show ("0 files" would be
// wrong); a scanned folder keeps its real count.
TEST_F(CleanupViewTest, AMeasuredFolderShowsNoFileCount) {
    home.root().writeFile("home/.cache/thumbnails/large/a.png", std::string(4000, 't'));
    const auto found = FoundItem::locate(home.home() + "/.cache", "thumbnails");
    ASSERT_TRUE(found);
    auto [tree, measured] = ScanTree::makeStagedItem(*found, 4096);
    app.toggleStaged(NodeRef{tree, measured});
    app.toggleStaged(child("sub"));
    auto* list = view->findChild<QTreeView*>(QStringLiteral("stagedList"));
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("thumbnails"));
    EXPECT_FALSE(list->model()->index(0, 0).data(StagedItemsModel::FileCountRole).isValid());
    EXPECT_EQ(list->model()->index(1, 0).data(StagedItemsModel::FileCountRole).toLongLong(), 1);
}
