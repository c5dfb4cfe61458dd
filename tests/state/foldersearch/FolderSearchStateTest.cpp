// The folder search's folded names: made in the background for every node of the tree once the
// folder search asks for them (and then after every scan), and dropped together with the tree
// when the next scan starts.
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestrova;

TEST(FolderSearchStateTest, NamesFollowTheScannedTree) {
    test::ScopedHome home;
    test::TempDir data;
    data.writeFile("Docs/Report.PDF", "x");
    AppState app;
    EXPECT_EQ(app.folderSearch().names(), nullptr);

    QSignalSpy ready(&app.folderSearch(), &FolderSearchState::namesChanged);
    app.startScan(data.path());
    while (app.isScanning()) {
        QSignalSpy scanned(&app, &AppState::isScanningChanged);
        ASSERT_TRUE(scanned.wait(30000));
    }
    app.folderSearch().requestNames();
    ASSERT_TRUE(ready.wait(30000));
    auto names = app.folderSearch().names();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(app.folderSearch().namesTree(), app.scanTree());
    EXPECT_EQ(names->size(), app.nodesByID().size());
    for (const FileNode* node : app.nodesByID())
        if (node->name() == "Report.PDF") {
            EXPECT_EQ(names->name(*node), "report.pdf");
        }

    // A new scan lets go of the names and of its hold on the tree at once; once asked for, they
    // are made again for the new tree.
    std::weak_ptr<const FolderSearchNames> held = names;
    names.reset();
    app.startScan(data.path());
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(app.folderSearch().names(), nullptr);
    EXPECT_EQ(app.folderSearch().namesTree(), nullptr);
    ASSERT_TRUE(ready.wait(30000));
    EXPECT_NE(app.folderSearch().names(), nullptr);
}
