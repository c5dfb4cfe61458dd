#pragma once

// Waits on the application state's work (for the tests that link the state layer and Qt6::Test).

#include "state/AppState.h"
#include "support/Waits.h"

#include <QTest>

#include <string>

namespace kestrova::test {

// Until the state's background work has ended, on the pool and on threads of its own; the
// results it posted are then queued.
inline void waitForBackgroundWork(AppState& state) {
    ASSERT_TRUE(static_cast<ToolHost&>(state).pool().waitForDone(30000));
    ASSERT_TRUE(QTest::qWaitFor([] { return ReadingRun::threadsGoing() == 0; }, 30000));
}

// Until the settings changed so far are in the file and what came of the writes was told.
inline void waitForSettings(AppState& state) {
    SettingsStore& settings = static_cast<ToolHost&>(state).settings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings.isWriting(); }, 30000)) << "the settings were never written";
}

// Until the running scan has been applied. The walk runs below ordinary priority: with every
// processor busy at ordinary priority it waits for one nearly all the time, and in the sanitizer
// build a scan of a few files has been seen to take 12 s. So the bound is wide: only a scan that
// never ends should fail.
inline void waitForScan(AppState& state, int timeoutMs = 120000) {
    waitUntil(state, &AppState::isScanning, &AppState::isScanningChanged, timeoutMs);
}

// Scans a folder to the end.
inline void scan(AppState& state, const std::string& path) {
    state.startScan(path);
    waitForScan(state);
}

// Until the staged items have been moved to the Trash.
inline void waitForTrash(AppState& state) {
    waitUntil(state, &AppState::isTrashingStaged, &AppState::isTrashingStagedChanged);
}

// Until the tag rules' run is over.
inline void waitForTagRun(TagsState& tags) {
    waitUntil(tags, &TagsState::isTagScanRunning, &TagsState::isTagScanRunningChanged);
}

// Until the snapshots are neither being taken nor read.
inline void waitUntilIdle(SnapshotsState& snapshots) {
    waitUntil(snapshots, &SnapshotsState::isSnapshotBusy, &SnapshotsState::isSnapshotBusyChanged);
}

// Until the screenshots are neither being found nor renamed (reading the titles off the pictures
// is slow in the sanitizer build, and slower still on a busy machine, hence the long wait).
inline void waitUntilIdle(ScreenshotsState& shots) {
    waitWhile(shots, [&] { return shots.isScreenshotScanning() || shots.isRenamingScreenshots(); },
              &ScreenshotsState::screenshotStatusChanged, 180000);
}

}  // namespace kestrova::test
