// Every user action on an item that lies on a mount whose server stopped answering keeps the
// window's thread free: a timer on it keeps firing while each action runs, and whatever the
// action needs from the file system arrives (or never arrives) from a worker thread.
#include "core/devcache/DevCacheCleaner.h"
#include "core/snapshots/SnapshotStore.h"
#include "screens/cleanup/DevCacheCleanerView.h"
#include "screens/organise/SnapshotsView.h"
#include "search/panel/SearchOverlayRoot.h"
#include "shell/AppActions.h"
#include "shell/MainWindow.h"
#include "state/AppState.h"
#include "state/devcache/DevCacheState.h"
#include "state/snapshots/SnapshotsState.h"
#include "support/GapWatch.h"
#include "support/MountNamespace.h"
#include "support/SilentFuseMount.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"
#include "widgets/FolderChooser.h"
#include "widgets/InspectorView.h"
#include "widgets/NodeContextMenu.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// A call stuck on the dead mount holds the window's thread until the mount is aborted (90 s), so
// a bound of a second tells a freeze from a slow machine with room on both sides: on two cores
// kept busy beside the test, the sanitizer build once took 362 ms to open the preview, and once
// went 1,189 ms without its timer (the gap now leaves out time the thread waited for a
// processor). Calls made on that thread at all are caught by the guard.
constexpr qint64 kLongestGapMs = 1000;

class MainWindowDeadMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
        data.writeFile("live.txt", "live");
        data.writeFile("nas/inside.txt", "inside");
        data.makeDir("nas/node_modules");
        scan(*state, data.path());
        ASSERT_TRUE(state->hasScan());
        // A snapshot saved and listed while everything answers.
        state->snapshots().saveCurrentSnapshot();
        waitUntilIdle(state->snapshots());
        state->snapshots().loadSnapshots();
        waitUntilIdle(state->snapshots());
        ASSERT_EQ(state->snapshots().snapshots().size(), 1u);

        // Then the folder the scan went into and the snapshots folder stop answering.
        nas = std::make_unique<SilentFuseMount>(data / "nas");
        if (!nas->available()) GTEST_SKIP() << nas->reason();
        snapshots = std::make_unique<SilentFuseMount>(SnapshotStore::snapshotsDirectory());
        if (!snapshots->available()) GTEST_SKIP() << snapshots->reason();
        deadline = std::make_unique<MountDeadline>(std::chrono::seconds(90),
                                                   std::initializer_list<FuseMount*> {nas.get(), snapshots.get()});
    }

    void TearDown() override {
        QuickLookPreview::shared().close();
        // The mounts go first: every call still waiting on them fails, and its thread ends.
        deadline.reset();
        snapshots.reset();
        nas.reset();
    }

    FileNode* node(std::initializer_list<std::string_view> names) const {
        FileNode* at = state->rootNode();
        for (auto name : names) at = child(at, name);
        EXPECT_NE(at, nullptr);
        return at;
    }

    // Runs the action, reports its longest gap, and fails when it is too long or when the
    // window's thread made a file-system call of the project's own meanwhile.
    void expectLive(const char* what, const std::function<void()>& action) {
        WindowThreadGuard guard;
        const qint64 gap = GapWatch().measure(action);
        std::cout << "[ gap      ] " << what << ": " << gap << " ms" << std::endl;
        EXPECT_LE(gap, kLongestGapMs) << what;
    }

    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    std::unique_ptr<SilentFuseMount> nas;
    std::unique_ptr<SilentFuseMount> snapshots;
    std::unique_ptr<MountDeadline> deadline;
};

TEST_F(MainWindowDeadMountTest, EveryActionOnItKeepsTheWindowLive) {
    FileNode* live = node({"live.txt"});
    FileNode* inside = node({"nas", "inside.txt"});

    // The inspector: the creation date says "…" until it is read.
    InspectorView inspector(*state);
    inspector.resize(280, 900);
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    state->select(live);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector.isReadingCreationDate(); }, 30000));
    expectLive("inspector select", [&] { state->select(inside); });
    EXPECT_TRUE(inspector.isReadingCreationDate());
    settle();
    QStringList created;
    for (QWidget* row : inspector.findChildren<QWidget*>("statRow"))
        if (row->findChild<QLabel*>("statLabel")->text() == "Created") created << row->findChild<QLabel*>("statValue")->text();
    EXPECT_EQ(created, QStringList {QStringLiteral("\u2026")});

    // Quick Look from the inspector: the preview's loading state.
    QuickLookPreview& preview = QuickLookPreview::shared();
    state->select(live);
    settle();
    inspector.findChild<QPushButton*>("quickLookButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isLoading(); }, 30000));
    state->select(inside);
    settle();
    expectLive("preview", [&] { inspector.findChild<QPushButton*>("quickLookButton")->click(); });
    EXPECT_TRUE(preview.isLoading());
    EXPECT_NE(shownChild(preview.window(), "previewLoading"), nullptr);
    preview.close();

    // The item menu: all there at once, staging judged from what the scan read; choosing it
    // stages the item.
    std::unique_ptr<QMenu> menu;
    expectLive("item menu", [&] { menu = NodeContextMenu::build(*state, inside, nullptr); });
    ASSERT_TRUE(menu);
    QAction* stage = menu->findChild<QAction*>("stageAction");
    EXPECT_TRUE(stage->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>("revealAction")->isEnabled());
    expectLive("stage for cleanup", [&] { stage->trigger(); });
    EXPECT_TRUE(inside->isStagedForTrash());
    ASSERT_EQ(state->stagedNodes().size(), 1u);
    // A folder is judged by its identity as well: the mount's own folder stages too.
    FileNode* mounted = node({"nas"});
    expectLive("stage the mount's folder", [&] { state->toggleStaged(mounted); });
    EXPECT_TRUE(mounted->isStagedForTrash());

    // Comparing with a snapshot whose folder stopped answering, and showing the screen again.
    {
        SnapshotsView view(*state);
        view.show();
        const QUuid id = state->snapshots().snapshots().front().id;
        expectLive("snapshot compare", [&] { view.chooseSnapshot(id); });
        EXPECT_TRUE(view.isReadingSnapshot());
        expectLive("snapshot screen shown again", [&] {
            view.hide();
            view.show();
        });
    }

    // Return on a search result inside the mount: nothing opens until its status is known.
    {
        std::vector<std::string> opened;
        std::function<void(std::vector<SearchResult>)> answer;
        int closes = 0;
        SearchOverlayRoot panel(*state, [&] { ++closes; }, QString(), QColor(Qt::blue));
        panel.setSearcher([&](const QString&, const std::string&, std::optional<SearchFilterKind>, const SearchFilters&,
                              std::function<void(std::vector<SearchResult>)> a) { answer = std::move(a); });
        SearchOverlayRoot::Services services;
        services.open = [&](const std::string& p) { opened.push_back(p); };
        services.reveal = [](const std::string&) {};
        services.preview = [](const std::string&) {};
        services.activateApp = [] {};
        services.home = [this] { return home.home(); };
        panel.setServices(services);
        panel.show();
        QApplication::setActiveWindow(&panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.homePath().empty(); }, 30000));
        panel.setQuery("inside");
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(answer); }, 30000));
        SearchResult found;
        found.path = inside->path();
        found.name = "inside.txt";
        answer({found});
        settle();
        ASSERT_EQ(panel.selectedIndex(), 0);
        expectLive("search result Return", [&] { QTest::keyClick(panel.field(), Qt::Key_Return); });
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(closes, 0);
    }

    // The developer-cache screen checking whether a listed folder is gone.
    {
        DevCacheCleaner::CacheItem listed;
        listed.id = listed.path = data / "nas/node_modules";
        listed.name = "node_modules";
        listed.category = DevCacheCleaner::Category(DevCacheCleaner::Category::buildDirs);
        listed.bytes = 1;
        state->devCache().setListedItems({listed});
        std::unique_ptr<DevCacheCleanerView> view;
        expectLive("dev cache gone check", [&] {
            view = std::make_unique<DevCacheCleanerView>(*state);
            view->show();
        });
        EXPECT_TRUE(view->isCheckingFolders());
    }

    // The folder chooser: shown on the folder that holds the mount, opening the mount, typing its
    // path. Each choice is a dialog of its own, which opens where the last one was left.
    MainWindow window(*state);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::string mount = data / "nas";
    const auto choose = [&](const std::function<void(FolderChooser&)>& steps) {
        bool seen = false;
        QTimer::singleShot(0, &window, [&] {
            auto* chooser = window.findChild<FolderChooser*>();
            ASSERT_NE(chooser, nullptr);
            seen = true;
            steps(*chooser);
            chooser->reject();
        });
        window.appActions().scanFolder()->trigger();
        EXPECT_TRUE(seen);
    };
    const auto listed = [](FolderChooser& chooser) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !chooser.isReading(); }, 30000));
        QStringList rows;
        const QAbstractItemModel* model = chooser.findChild<QListView*>("folderList")->model();
        for (int row = 0; row < model->rowCount(); ++row) rows << model->index(row, 0).data().toString();
        return rows;
    };
    const auto stillReading = [](FolderChooser& chooser) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownChild<QLabel>(&chooser, "folderMessage") != nullptr; }, 30000));
        EXPECT_TRUE(chooser.isReading());
        if (auto* note = shownChild<QLabel>(&chooser, "folderMessage")) {
            EXPECT_EQ(note->text(), QStringLiteral("Reading\u2026"));
        }
    };
    choose([&](FolderChooser& chooser) {
        chooser.openFolder(data.path());
        listed(chooser);
    });
    expectLive("folder chooser on the folder holding the mount", [&] {
        choose([&](FolderChooser& chooser) {
            EXPECT_EQ(chooser.folder(), data.path());
            EXPECT_EQ(listed(chooser), QStringList({"nas"}));
        });
    });
    expectLive("folder chooser opening the mount", [&] {
        choose([&](FolderChooser& chooser) {
            listed(chooser);
            auto* list = chooser.findChild<QListView*>("folderList");
            const QPoint nas = list->visualRect(list->model()->index(0, 0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, nas);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, nas);
            EXPECT_EQ(chooser.folder(), mount);
            stillReading(chooser);
            // The user goes elsewhere at once; the listing left behind is dropped.
            chooser.findChild<QToolButton*>("upButton")->click();
            EXPECT_EQ(listed(chooser), QStringList({"nas"}));
        });
    });
    expectLive("folder chooser typing the mount's path", [&] {
        choose([&](FolderChooser& chooser) {
            listed(chooser);
            auto* field = chooser.findChild<QLineEdit*>("pathField");
            field->selectAll();
            QTest::keyClicks(field, QString::fromStdString(mount));
            EXPECT_EQ(chooser.chosenPath(), mount);
            // The listing the last dialog left waiting on the mount is waited for again: no
            // second thread starts beside it (threads of other work may only end meanwhile).
            const int threads = ReadingRun::threadsGoing();
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_EQ(chooser.folder(), mount);
            stillReading(chooser);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ReadingRun::threadsGoing() <= threads; }, 30000));
        });
    });
    EXPECT_FALSE(state->isScanning());
}

// Scanned again, the mount that stopped answering is passed over ("Not scanned"): nothing the
// scan read tells its identity. Each way to stage it refuses it at once, by one rule, without a
// status call of it on the window's thread.
TEST_F(MainWindowDeadMountTest, StagingAMountTheScanPassedOverKeepsTheWindowLive) {
    scan(*state, data.path());
    ASSERT_TRUE(state->hasScan());
    FileNode* mounted = node({"nas"});
    ASSERT_TRUE(mounted->isPassedOverMount());
    const QString refusal =
        QStringLiteral("\"nas\" is a network or FUSE mount the scan passed over; a mount can't be moved to the Trash.");

    // The inspector's button: off, with the reason.
    InspectorView inspector(*state);
    inspector.resize(280, 900);
    inspector.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    state->select(mounted);
    settle();
    auto* stage = shownChild<QPushButton>(&inspector, "stageButton");
    ASSERT_NE(stage, nullptr);
    expectLive("inspector stage of a passed-over mount", [&] { stage->click(); });
    EXPECT_FALSE(stage->isEnabled());
    EXPECT_EQ(stage->toolTip(), refusal);

    // Cleanup ▸ Stage Selection (Ctrl+Shift+S): refused with the reason.
    MainWindow window(*state);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    state->select(mounted);
    expectLive("stage selection of a passed-over mount",
               [&] { QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
    EXPECT_EQ(state->flashMessage(), refusal);

    // The item menu: off at once.
    std::unique_ptr<QMenu> menu;
    expectLive("item menu of a passed-over mount", [&] { menu = NodeContextMenu::build(*state, mounted, nullptr); });
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->findChild<QAction*>("stageAction")->isEnabled());

    EXPECT_FALSE(mounted->isStagedForTrash());
    EXPECT_TRUE(state->stagedNodes().empty());
}

}  // namespace
