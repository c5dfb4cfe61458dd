// The Dev cache cleaner screen: its scans through the state, the merged list and its sections,
// the selection, the bloat filters, and the move to the Trash of a private HOME.
#include "screens/cleanup/DevCacheCleanerView.h"
#include "screens/cleanup/DevCacheRow.h"
#include "state/AppState.h"
#include "core/scan/ByteFormatter.h"
#include "support/Du.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"
#include "support/Unreadable.h"
#include "widgets/TextLabel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kestrova;
namespace fs = std::filesystem;
using Item = DevCacheCleaner::CacheItem;
using Category = DevCacheCleaner::Category;

namespace {

class DevCacheCleanerViewTest : public ::testing::Test {
protected:
    DevCacheCleanerViewTest() {
        window.resize(900, 560);
        auto* layout = new QVBoxLayout(&window);
        view = new DevCacheCleanerView(app);
        layout->addWidget(view);
        view->setConfirm([this](const QString& title, const QString& message) {
            asked << title + QStringLiteral(" | ") + message;
            return answer;
        });
    }

    // A real folder under home holding `bytes` bytes, found as a search finds it (so that it can
    // be moved) and listed with that size.
    Item folder(const std::string& rel, int64_t bytes, Category category = Category::buildDirs) {
        home.root().writeFile("home/" + rel + "/data", std::string(size_t(bytes), 'x'));
        auto item = DevCacheCleaner::itemBelow(home.home(), rel, fs::path(rel).filename().string(), category);
        EXPECT_TRUE(item.has_value());
        item->bytes = bytes;
        item->itemCount = 1;
        item->lastModified.reset();
        return *item;
    }
    static QString sizeText(int64_t bytes) { return QString::fromStdString(ByteFormatter::string(bytes, 1)); }

    void waitWhileScanning() {
        while (view->isScanning()) {
            QSignalSpy spy(view, &DevCacheCleanerView::changed);
            ASSERT_TRUE(spy.wait(20000)) << "scan did not finish";
        }
    }
    void waitWhileTrashing() {
        while (view->isTrashing()) {
            QSignalSpy spy(view, &DevCacheCleanerView::changed);
            ASSERT_TRUE(spy.wait(20000)) << "move did not finish";
        }
    }
    // Shows the screen and lets its first (curated) scan end.
    void showScreen() {
        window.show();
        waitWhileScanning();
    }

    QString text(const char* name) const {
        auto* label = view->findChild<QLabel*>(name);
        return label && !label->isHidden() ? label->text() : QStringLiteral("<hidden>");
    }
    QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(name); }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const Item& i : view->items()) out.push_back(i.id);
        return out;
    }

    test::ScopedHome home;
    AppState app;
    QWidget window;
    DevCacheCleanerView* view = nullptr;
    QStringList asked;
    bool answer = true;
};

}  // namespace

TEST_F(DevCacheCleanerViewTest, FirstShowingScansTheCachesAndShowsTheEmptyStateWhenNothingIsThere) {
    window.show();
    ASSERT_TRUE(view->isScanning());
    EXPECT_EQ(text("scanningText"), "Scanning caches…");
    EXPECT_TRUE(button("cancelScanButton")->isHidden());  // the curated scan cannot be cancelled
    EXPECT_TRUE(button("scanButton")->isHidden());
    EXPECT_EQ(text("countText"), "0 cache locations · reclaimable 0 B");
    EXPECT_TRUE(button("selectButton")->isHidden());
    waitWhileScanning();
    EXPECT_TRUE(view->findChild<QWidget*>("emptyState")->isVisible());
    EXPECT_EQ(button("scanButton")->text(), "Scan caches");
    EXPECT_FALSE(button("deepScanButton")->isHidden());
}

// A search that finds nothing says so, rather than leaving the introduction as if it had not run.
TEST_F(DevCacheCleanerViewTest, ASearchThatFindsNothingSaysWhatItLookedFor) {
    EXPECT_EQ(text("emptyTitle"), "Reclaim space from developer caches");
    showScreen();
    EXPECT_TRUE(view->findChild<QWidget*>("emptyState")->isVisible());
    EXPECT_EQ(text("emptyTitle"), "No developer caches found");
    EXPECT_TRUE(text("emptyText").startsWith("None of the well-known cache folders is in your home or cache folder."));
    view->scan(true);
    waitWhileScanning();
    EXPECT_EQ(text("emptyText"), "The deep scan found no build folders like node_modules or target in your home.");
    // The native-builds chip reads what it is here; its stored key stays.
    auto* native = view->findChild<QCheckBox*>("bloat:Xcode");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->text(), "Native builds");
}

TEST_F(DevCacheCleanerViewTest, AScanSumsUpTheWholeMergedList) {
    home.root().writeFile("home/.cache/pip/wheel", std::string(300'000, 'x'));
    showScreen();
    ASSERT_EQ(view->items().size(), 1u);
    const int64_t pip = test::duBytes(home.home() + "/.cache/pip");  // what the move frees
    EXPECT_EQ(view->items()[0].bytes, pip);
    EXPECT_EQ(view->statusText(), "Scan done: 1 location, " + sizeText(pip));
    EXPECT_EQ(text("countText"), "1 cache location · reclaimable " + sizeText(pip));
    EXPECT_EQ(button("scanButton")->text(), "Rescan");
    EXPECT_EQ(button("selectButton")->text(), "Select largest");
    EXPECT_TRUE(button("trashButton")->isHidden());

    // A deep search after it adds the build folder; the curated item stays and counts.
    home.root().writeFile("home/app/node_modules/x.js", std::string(300, 'x'));
    view->scan(true);
    EXPECT_EQ(text("scanningText"), "Deep scanning home…");
    EXPECT_FALSE(button("cancelScanButton")->isHidden());
    waitWhileScanning();
    EXPECT_EQ(ids(), (std::vector<std::string> {home.home() + "/.cache/pip", home.home() + "/app/node_modules"}));
    const int64_t modules = test::duBytes(home.home() + "/app/node_modules");
    EXPECT_EQ(view->statusText(), "Scan done: 2 locations, " + sizeText(pip + modules));
}

// Leaving the screen and coming back shows the list found before, the deep search's folders
// included, without searching again; a scan start drops it, as it drops the other tools' results.
TEST_F(DevCacheCleanerViewTest, TheListOutlivesTheScreenUntilAScanStarts) {
    home.root().writeFile("home/.cache/pip/wheel", std::string(3'000, 'x'));
    home.root().writeFile("home/app/node_modules/x.js", std::string(300, 'x'));
    home.root().writeFile("home/old/node_modules/y.js", std::string(300, 'x'));
    showScreen();
    view->scan(true);
    waitWhileScanning();
    const std::vector<std::string> found = ids();
    ASSERT_EQ(found.size(), 3u);
    auto comeBack = [this] {
        delete view;
        {
            // Coming back to the screen makes no file-system call on the window's thread.
            test::WindowThreadGuard guard;
            view = new DevCacheCleanerView(app);
            window.layout()->addWidget(view);
            view->show();
        }
        EXPECT_TRUE(QTest::qWaitFor([this] { return !view->isCheckingFolders(); }, 30000));
    };
    comeBack();
    EXPECT_FALSE(view->isScanning());
    EXPECT_EQ(ids(), found);
    EXPECT_EQ(text("countText").left(18), "3 cache locations ");

    // A folder that went meanwhile is no longer listed.
    fs::remove_all(home.home() + "/old/node_modules");
    comeBack();
    EXPECT_EQ(ids(), (std::vector<std::string> {home.home() + "/.cache/pip", home.home() + "/app/node_modules"}));

    test::TempDir scanned;
    app.startScan(scanned.path());
    comeBack();
    EXPECT_TRUE(view->isScanning());  // nothing kept: the screen scans the caches again
    waitWhileScanning();
    EXPECT_EQ(ids(), std::vector<std::string> {home.home() + "/.cache/pip"});
    while (app.isScanning()) {
        QSignalSpy spy(&app, &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(20000)) << "scan did not finish";
    }
}

TEST_F(DevCacheCleanerViewTest, MergeReplacesKeepsSortsAndDropsVanishedFolders) {
    const Item a = folder("a", 10), b = folder("b", 20), c = folder("c", 5);
    Item a2 = a;
    a2.bytes = 30;
    const Item gone {home.home() + "/gone", "gone", home.home() + "/gone", Category::buildDirs, 99, 1, std::nullopt, {}, {}, {}};
    struct Case {
        const char* what;
        std::vector<Item> listed, result, expected;
    };
    const Case cases[] = {
        {"into an empty list: the result as it is", {}, {b, a, c}, {b, a, c}},
        {"replace, keep and sort", {a, b}, {a2, c}, {a2, b, c}},
        {"an empty result keeps the list", {b, a}, {}, {b, a}},
        // A scan that ran alongside a move may still hold a folder that is in the Trash now.
        {"a vanished folder is dropped", {b}, {gone, a}, {b, a}},
        {"also from an empty list", {}, {gone}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setItems(c.listed);
        EXPECT_EQ(view->merge(c.result), c.expected);
    }
}

TEST_F(DevCacheCleanerViewTest, SectionsFollowTheCategoryOrderWithTheirSums) {
    const Item build = folder("p/node_modules", 100), pip = folder(".cache/pip", 40, Category::languageCaches),
               npm = folder(".npm/_cacache", 60, Category::packageManagers), build2 = folder("q/.venv", 20);
    view->setItems({build, npm, pip, build2});
    QStringList sections;
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (!w->objectName().startsWith("section:")) continue;
        sections << w->objectName() + "=" + w->findChild<QLabel*>("sectionBytes")->text();
    }
    EXPECT_EQ(sections, (QStringList {"section:packageManagers=60 B", "section:languageCaches=40 B", "section:buildDirs=120 B"}));
}

TEST_F(DevCacheCleanerViewTest, ItemMetaGivesTheCountAndTheLastUse) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Item item {"/x", "x", "/x", Category::buildDirs, 1, 1, std::nullopt, {}, {}, {}};
    EXPECT_EQ(DevCacheCleanerView::itemMeta(item), "1 item");
    item.itemCount = 24;
    item.lastModified = QDateTime(QDate(2025, 3, 4), QTime(12, 0)).toSecsSinceEpoch();
    EXPECT_EQ(DevCacheCleanerView::itemMeta(item), "24 items · Used Mar 4, 2025");
    QLocale::setDefault(QLocale::system());
}

TEST_F(DevCacheCleanerViewTest, RowsAndButtonsChangeTheSelection) {
    const Item a = folder("a", 1000), b = folder("b", 536);
    showScreen();
    view->setItems({a, b});
    auto rows = view->findChildren<DevCacheRow*>();
    ASSERT_EQ(rows.size(), 2);
    DevCacheRow* rowA = rows[0]->id() == a.id ? rows[0] : rows[1];

    // A click on the name, the size or the space between flips the row; the next flips it back.
    for (const char* part : {"rowName", "rowSize"}) {
        QTest::mouseClick(rowA->findChild<QLabel*>(part), Qt::LeftButton);
        EXPECT_EQ(view->selected(), std::set<std::string> {a.id}) << part;
        EXPECT_TRUE(rowA->isChecked());
        QTest::mouseClick(rowA, Qt::LeftButton, {}, QPoint(rowA->width() / 2, rowA->height() / 2));
        EXPECT_TRUE(view->selected().empty()) << part;
    }
    QTest::mouseClick(rowA->checkBox(), Qt::LeftButton);
    EXPECT_EQ(view->selected(), std::set<std::string> {a.id});
    EXPECT_EQ(text("countText"), "Selected: 1 folder, 1000 B to free");
    EXPECT_EQ(view->findChild<TextLabel*>("countText")->tone(), TextLabel::Tone::secondary);
    EXPECT_EQ(button("trashButton")->text(), "Trash 1");
    EXPECT_EQ(view->confirmationTitle(), "Move 1 item to Trash?");

    // "Select largest" takes every listed item; "Clear selection" empties it.
    QTest::mouseClick(button("selectButton"), Qt::LeftButton);  // clears first
    QTest::mouseClick(button("selectButton"), Qt::LeftButton);
    EXPECT_EQ(view->selected(), (std::set<std::string> {a.id, b.id}));
    EXPECT_EQ(button("selectButton")->text(), "Clear selection");
    EXPECT_EQ(view->confirmationTitle(), "Move 2 items to Trash?");
    EXPECT_EQ(text("countText"), "Selected: 2 folders, 1.5 KB to free");
    EXPECT_EQ(view->confirmationMessage(), "1.5 KB will be recoverable from the Trash.");

    // While a scan runs, neither selection nor move can start; the scan's end clears the selection.
    view->scan(false);
    EXPECT_FALSE(button("selectButton")->isEnabled());
    EXPECT_FALSE(button("trashButton")->isEnabled());
    waitWhileScanning();
    EXPECT_TRUE(view->selected().empty());
    // Every change of the list clears the selection, so it never holds an id that is not listed.
    view->toggleSelectAll();
    view->setItems({b});
    EXPECT_TRUE(view->selected().empty());
}

TEST_F(DevCacheCleanerViewTest, BloatBoxesWriteTheWholeSetOfFilters) {
    app.setBloatFilters({{"Caches", false}});
    auto* docker = view->findChild<QCheckBox*>("bloat:Docker");
    auto* caches = view->findChild<QCheckBox*>("bloat:Caches");
    ASSERT_TRUE(docker && caches);
    EXPECT_TRUE(docker->isChecked());  // no entry: shown
    EXPECT_FALSE(caches->isChecked());
    const Item a = folder("a", 10);
    view->setItems({a});
    docker->click();
    EXPECT_EQ(app.bloatFilters(), (std::map<std::string, bool> {{"Caches", false}, {"Docker", false}}));
    EXPECT_EQ(view->items().size(), 1u);  // this list is not filtered
}

TEST_F(DevCacheCleanerViewTest, AMoveGoesItemByItemAndCountsFailures) {
    showScreen();
    std::vector<Item> four {folder("w/node_modules", 400), folder("x/node_modules", 300), folder("y/node_modules", 200),
                            folder("z/node_modules", 100)};
    view->setItems(four);
    view->toggleSelectAll();
    // The third is swapped for a link to a folder elsewhere after it was listed: it stays, and
    // so does what the link points at.
    const std::string elsewhere = home.root().makeDir("elsewhere");
    fs::rename(four[2].path, home.home() + "/y/parked");
    fs::create_directory_symlink(elsewhere, four[2].path);

    QStringList steps;
    QObject::connect(view, &DevCacheCleanerView::changed, view, [&] {
        const QString step = QString::number(view->trashProgress()) + " " + view->trashStatus();
        if (view->isTrashing() && (steps.isEmpty() || steps.back() != step)) steps << step;
    });
    QTest::mouseClick(button("trashButton"), Qt::LeftButton);
    EXPECT_EQ(asked, QStringList {"Move 4 items to Trash? | 1000 B will be recoverable from the Trash."});
    EXPECT_TRUE(view->findChild<QWidget*>("moveProgress")->isVisible());
    EXPECT_TRUE(button("trashButton")->isHidden());
    waitWhileTrashing();
    EXPECT_EQ(steps, (QStringList {"0 Moving 4 items to Trash…", "0.25 Moving 1 of 4 to Trash…", "0.5 Moving 2 of 4 to Trash…",
                                   "0.75 Moving 3 of 4 to Trash…", "1 Moving 4 of 4 to Trash…"}));
    EXPECT_EQ(ids(), std::vector<std::string> {four[2].id});
    EXPECT_TRUE(view->selected().empty());
    EXPECT_EQ(text("statusText"), "Moved 3 to Trash (1 failed)");
    EXPECT_EQ(text("errorText"), "node_modules: it is no longer the item that was scanned.");
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(four[2].path));
    EXPECT_FALSE(fs::exists(four[0].path));
    EXPECT_TRUE(fs::exists(fs::path(home.home()) / ".local/share/Trash/files/node_modules"));

    // A scan that ends after the move does not bring the moved folders back.
    EXPECT_EQ(view->merge({four[0], four[1]}).size(), 1u);

    // Nothing movable: the red line, no status, every row kept.
    view->toggleSelectAll();
    view->performTrash();
    waitWhileTrashing();
    EXPECT_EQ(text("errorText"), "Nothing could be moved to Trash. node_modules: it is no longer the item that was scanned.");
    EXPECT_EQ(text("statusText"), "<hidden>");
    EXPECT_EQ(ids(), std::vector<std::string> {four[2].id});
    EXPECT_TRUE(view->selected().empty());
}

// A mount made inside a listed folder before the move: that folder stays, listed, with the mount
// point named on the error line; the other goes; the mounted files are intact.
TEST_F(DevCacheCleanerViewTest, AFolderHoldingAMountStaysWithTheMountNamed) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    showScreen();
    test::TempDir volume;
    volume.writeFile("kept.txt", "the volume's own");
    const std::vector<Item> two {folder("p/node_modules", 300), folder("q/node_modules", 200)};
    const std::string at = home.root().makeDir("home/q/node_modules/lib/mounted");
    test::ScopedBindMount bind(volume.path(), at);
    ASSERT_TRUE(bind.mounted()) << bind.why();
    const std::string mountPoint = fs::canonical(at).string();
    view->setItems(two);
    view->toggleSelectAll();
    QTest::mouseClick(button("trashButton"), Qt::LeftButton);
    waitWhileTrashing();
    EXPECT_EQ(ids(), std::vector<std::string> {two[1].id});
    EXPECT_EQ(text("statusText"), "Moved 1 to Trash (1 failed)");
    EXPECT_EQ(text("errorText"), QStringLiteral("node_modules: it holds a mounted volume at ") +
                                     QString::fromStdString(mountPoint) + QStringLiteral("."));
    EXPECT_FALSE(fs::exists(two[0].path));
    std::ifstream kept(at + "/kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the volume's own");
    const fs::path trash = fs::path(home.home()) / ".local/share/Trash/files";
    EXPECT_EQ(std::distance(fs::directory_iterator(trash), fs::directory_iterator()), 1);  // p's alone
}

TEST_F(DevCacheCleanerViewTest, AMoveGoesOnAfterTheScreenIsGone) {
    showScreen();
    const Item a = folder("a/node_modules", 10), b = folder("b/node_modules", 20);
    view->setItems({a, b});
    view->toggleSelectAll();
    view->performTrash();
    delete view;
    view = nullptr;
    // The move's own steps are the events that come; the timer only ends a move that stalled. It
    // dies with this test, so it never fires into a later one.
    bool stalled = false;
    QTimer stall;
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, [&stalled] { stalled = true; });
    stall.start(20000);
    while (!stalled && (fs::exists(a.path) || fs::exists(b.path))) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(fs::exists(a.path));
    EXPECT_FALSE(fs::exists(b.path));
}

TEST_F(DevCacheCleanerViewTest, ADeclinedConfirmationMovesNothing) {
    showScreen();
    const Item a = folder("a", 10);
    view->setItems({a});
    view->toggleSelectAll();
    answer = false;
    view->requestTrash();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(view->isTrashing());
    EXPECT_TRUE(fs::exists(a.path));
    EXPECT_EQ(view->selected().size(), 1u);
}

TEST_F(DevCacheCleanerViewTest, CancelAndLeavingStopTheDeepSearch) {
    showScreen();
    const Item a = folder("a", 10);
    home.root().writeFile("home/app/node_modules/x.js", "x");
    view->setItems({a});
    view->toggleSelectAll();
    view->scan(true);
    QTest::mouseClick(button("cancelScanButton"), Qt::LeftButton);
    EXPECT_TRUE(view->isScanning());  // until the search answers
    waitWhileScanning();
    EXPECT_EQ(ids(), std::vector<std::string> {a.id});  // the list as it was
    EXPECT_TRUE(view->selected().empty());
    EXPECT_EQ(view->statusText(), "Scan done: 1 location, 10 B");

    view->scan(true);
    window.hide();
    EXPECT_TRUE(app.devCache().devCleanupCancelFlag()->get());
}

// A home that cannot be read is said to be so by both searches, in the empty state and never as
// "No developer caches found".
TEST_F(DevCacheCleanerViewTest, AHomeThatCannotBeReadIsNeverReportedEmpty) {
    test::Unreadable unreadable(home.home());
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();
    const QString failure = QStringLiteral("This folder could not be read: ") + QString::fromStdString(home.home()) + ": ";
    showScreen();
    EXPECT_TRUE(view->findChild<QWidget*>("emptyState")->isVisible());
    EXPECT_EQ(text("emptyTitle"), "Your home folder could not be searched");
    EXPECT_TRUE(text("emptyText").startsWith(failure)) << text("emptyText").toStdString();
    view->scan(true);
    waitWhileScanning();
    EXPECT_EQ(text("emptyTitle"), "Your home folder could not be searched");
    EXPECT_TRUE(text("emptyText").startsWith(failure)) << text("emptyText").toStdString();
}
