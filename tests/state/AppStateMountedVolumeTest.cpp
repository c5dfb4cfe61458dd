// A folder of the scan that holds a mount is never moved to the Trash: a rename would carry the
// mounted volume along, and emptying the Trash would delete its files.

#include "state/AppState.h"
#include "state/AppStateFixture.h"
#include "support/Files.h"
#include "support/MountNamespace.h"
#include "support/Nodes.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestrova;
using namespace kestrova::test;

// Staged in Cleanup and moved: the folder stays where it is, named with the mount point, still
// staged once the scan after the move is done; the mounted files are intact and the Trash holds
// nothing. The folder beside it goes.
TEST_F(AppStateTest, AScannedFolderHoldingAMountStaysStagedWithTheMountNamed) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir volume;
    volume.writeFile("kept.txt", "the volume's own");
    data.makeDir("holder/inner/mounted");
    data.writeFile("beside/file", "x");
    ScopedBindMount bind(volume.path(), data / "holder/inner/mounted");
    ASSERT_TRUE(bind.mounted()) << bind.why();
    const std::string mountPoint = std::filesystem::canonical(data / "holder/inner/mounted").string();

    AppState state;
    scan(state, data.path());
    state.toggleStaged(child(state.rootNode(), "holder"));
    state.toggleStaged(child(state.rootNode(), "beside"));
    ASSERT_EQ(state.stagedNodes().size(), 2u);
    state.sendStagedToTrash();
    waitForTrash(state);
    const QString why = QStringLiteral("Cannot move ") + QString::fromStdString(data / "holder") +
                        QStringLiteral(" to the Trash: it holds a mounted volume at ") + QString::fromStdString(mountPoint);
    ASSERT_TRUE(state.trashStatus());
    EXPECT_TRUE(state.trashStatus()->startsWith(QStringLiteral("Moved 1 item to Trash."))) << state.trashStatus()->toStdString();
    EXPECT_TRUE(state.trashStatus()->contains(why)) << state.trashStatus()->toStdString();
    EXPECT_TRUE(state.trashStatusIsFailure());
    EXPECT_TRUE(state.flashIsFailure());
    EXPECT_TRUE(state.flashMessage()->contains(why)) << state.flashMessage()->toStdString();
    waitForScan(state);

    ASSERT_EQ(state.stagedNodes().size(), 1u);
    EXPECT_EQ(state.stagedNodes()[0]->path(), data / "holder");
    EXPECT_EQ(readAll(data / "holder/inner/mounted/kept.txt"), "the volume's own");
    EXPECT_EQ(readAll(volume / "kept.txt"), "the volume's own");
    EXPECT_FALSE(exists(data / "beside"));
    const std::string trashFiles = home.home() + "/.local/share/Trash/files";
    EXPECT_TRUE(exists(trashFiles + "/beside"));
    EXPECT_FALSE(exists(trashFiles + "/holder"));
}
