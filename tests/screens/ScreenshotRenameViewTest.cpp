// The Screenshot rename screen over a scripted engine: folder choice, the appear rule, the
// buttons in each state, and the rename handing over the selected rows in list order.
#include "platform/SystemPaths.h"
#include "screens/organise/ScreenshotCandidateModel.h"
#include "screens/organise/ScreenshotRenameView.h"
#include "state/AppState.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"
#include "widgets/ActionButton.h"
#include "widgets/TextLabel.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <QTest>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::waitUntilIdle;
using Choice = ScreenshotRenameView::FolderChoice;

namespace {

// Waits until the screen knows the user's folders, which it reads on a worker when it is built.
void waitForFolders(const ScreenshotRenameView& view) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isReadingFolders(); }, 30000));
}

// Names Pics as the pictures folder; the screen's Screenshots folder is then in it.
std::string namePicturesFolder() {
    std::filesystem::create_directories(SystemPaths::configHome());
    std::ofstream(SystemPaths::configHome() + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pics\"\n";
    return SystemPaths::home() + "/Pics/Screenshots";
}

class ScreenshotRenameViewTest : public ::testing::Test {
protected:
    ScreenshotRenameViewTest() {
        app.screenshots().setEngine(
            {[this](const std::string& folder, const std::function<bool()>&, std::string*) {
                 std::lock_guard guard(lock);
                 scanned.push_back(folder);
                 if (folder != shots) return std::vector<ScreenshotCandidate> {};
                 return std::vector<ScreenshotCandidate> {{shots + "/Screenshot c.png", "C.png", 30, {}, {}},
                                                          {shots + "/Screenshot a.png", "A.png", 10, {}, {}},
                                                          {shots + "/Screenshot b.png", "B.png", 2048, {}, {}}};
             },
             [this](const ScreenshotCandidate& c) {
                 std::lock_guard guard(lock);
                 renamed.push_back(c.path);
                 return ScreenshotTool::RenameOutcome {true, {}};
             }});
    }

    ActionButton* button(const char* name) { return view.findChild<ActionButton*>(name); }
    bool shown(const char* name) {
        QWidget* w = view.findChild<QWidget*>(name);
        return w && !w->isHidden();
    }

    void SetUp() override { waitForFolders(view); }

    ScopedHome home;
    std::string shots = namePicturesFolder();
    std::mutex lock;
    std::vector<std::string> scanned;
    std::vector<std::string> renamed;
    AppState app;
    ScreenshotRenameView view {app};
};

}  // namespace

// Where GNOME and KDE save screenshots come first; folders user-dirs.dirs does not name take
// their defaults, never the home.
TEST_F(ScreenshotRenameViewTest, FoldersComeFromTheUserFoldersOrTheirDefaults) {
    const std::string home = SystemPaths::home();
    EXPECT_EQ(view.folderChoice(), Choice::screenshots);
    const std::pair<Choice, std::string> cases[] = {
        {Choice::screenshots, shots},
        {Choice::pictures, home + "/Pics"},
        {Choice::downloads, home + "/Downloads"},
        {Choice::desktop, home + "/Desktop"},
        {Choice::documents, home + "/Documents"},
        {Choice::home, home},
    };
    for (const auto& [choice, folder] : cases) {
        view.setFolderChoice(choice);
        EXPECT_EQ(view.folderURL(), folder);
    }
    auto* picker = view.findChild<QComboBox*>("folderPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->itemText(0), "Screenshots");
    EXPECT_EQ(picker->itemText(1), "Pictures");
    EXPECT_EQ(picker->count(), 6);

    // Without user-dirs.dirs: the defaults, for a screen built since.
    std::filesystem::remove(SystemPaths::configHome() + "/user-dirs.dirs");
    view.setFolderChoice(Choice::screenshots);
    EXPECT_EQ(view.folderURL(), shots);
    ScreenshotRenameView fresh(app);
    waitForFolders(fresh);
    EXPECT_EQ(fresh.folderURL(), home + "/Pictures/Screenshots");
    fresh.setFolderChoice(Choice::pictures);
    EXPECT_EQ(fresh.folderURL(), home + "/Pictures");
}

// A screen shown before it knows the user's folders shows its idle state, and scans the chosen
// folder once they come.
TEST_F(ScreenshotRenameViewTest, AScanAskedForBeforeTheFoldersAreKnownStartsWhenTheyCome) {
    ScreenshotsState& s = app.screenshots();
    ScreenshotRenameView early(app);
    early.resize(900, 600);
    early.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !early.isReadingFolders(); }, 30000));
    // Known now: the scan was asked for when the screen appeared, and started with the answer.
    EXPECT_EQ(s.screenshotScanFolder(), std::optional<std::string>(shots));
    waitUntilIdle(s);
    EXPECT_EQ(s.screenshotCandidates().size(), 3u);
    std::lock_guard guard(lock);
    EXPECT_EQ(scanned, std::vector<std::string> {shots});
}

TEST_F(ScreenshotRenameViewTest, AppearingScansOnlyWhenNothingIsListed) {
    ScreenshotsState& s = app.screenshots();
    EXPECT_FALSE(shown("statusLine"));  // no status before the first scan
    view.resize(900, 600);
    view.show();
    EXPECT_TRUE(s.isScreenshotScanning());
    EXPECT_EQ(s.screenshotScanFolder(), std::optional<std::string>(shots));
    EXPECT_TRUE(shown("scanBar"));
    EXPECT_TRUE(shown("statusLine"));
    EXPECT_TRUE(button("scanButton")->text().isEmpty());  // the spinner stands in
    EXPECT_TRUE(button("scanButton")->isEnabled());
    waitUntilIdle(s);
    EXPECT_FALSE(shown("scanBar"));
    EXPECT_EQ(button("scanButton")->text(), "Rescan");
    EXPECT_EQ(view.findChild<TextLabel*>("statusText")->text(), "3 screenshots ready to rename.");
    auto* list = view.findChild<QTableView*>("candidateList");
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(0, ScreenshotCandidateModel::currentName).data().toString(), "Screenshot a.png");
    EXPECT_EQ(list->model()->index(1, ScreenshotCandidateModel::size).data().toString(), "2.0 KB");
    EXPECT_EQ(list->model()->index(0, ScreenshotCandidateModel::proposedName).data(Qt::ForegroundRole).value<QColor>(),
              app.accent().color());

    // Shown again with a list: nothing starts.
    view.hide();
    view.show();
    EXPECT_FALSE(s.isScreenshotScanning());
    EXPECT_EQ(scanned.size(), 1u);
}

// While a scan runs the screen says it is looking, not that nothing was found; when the scan
// ends, its progress line gives way to what it found.
TEST_F(ScreenshotRenameViewTest, ARunningScanNeverSaysNothingWasFound) {
    // The scan waits at a gate the test opens; the gate outlives the scan's thread.
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        void release() {
            std::lock_guard guard(lock);
            open = true;
            opened.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    struct Release {
        std::shared_ptr<Gate> gate;
        ~Release() { gate->release(); }
    } releaseAtEnd {gate};
    ScreenshotsState& s = app.screenshots();
    s.setEngine({[gate](const std::string&, const std::function<bool()>&, std::string*) {
                     std::unique_lock guard(gate->lock);
                     gate->opened.wait(guard, [&] { return gate->open; });
                     return std::vector<ScreenshotCandidate> {};
                 },
                 [](const ScreenshotCandidate&) { return ScreenshotTool::RenameOutcome {true, {}}; }});
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(s.isScreenshotScanning());
    auto* title = view.findChild<TextLabel*>("emptyTitle");
    auto* status = view.findChild<TextLabel*>("statusText");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(shown("emptyState"));
    EXPECT_EQ(status->text(), "Running OCR\u2026");
    EXPECT_NE(title->text(), "No screenshots found");

    gate->release();
    waitUntilIdle(s);
    EXPECT_FALSE(shown("scanBar"));
    EXPECT_EQ(title->text(), "No screenshots found");
    EXPECT_EQ(status->text(), "No screenshots found to rename in this folder.");
}

TEST_F(ScreenshotRenameViewTest, RenameButtonRulesAndListOrder) {
    ScreenshotsState& s = app.screenshots();
    view.resize(900, 600);
    view.show();
    waitUntilIdle(s);
    ActionButton* rename = button("renameButton");
    EXPECT_FALSE(rename->isEnabled());  // nothing selected
    view.setSelectedRows({shots + "/Screenshot c.png", shots + "/Screenshot a.png"});
    EXPECT_TRUE(rename->isEnabled());

    s.scanScreenshots(shots + "/other");  // while scanning: disabled; the scan button stays usable
    EXPECT_FALSE(rename->isEnabled());
    EXPECT_TRUE(button("scanButton")->isEnabled());
    waitUntilIdle(s);
    EXPECT_TRUE(view.selectedRows().empty());  // the rows left the list

    view.findChild<ActionButton*>("scanButton")->click();
    waitUntilIdle(s);
    view.setSelectedRows({shots + "/Screenshot c.png", shots + "/Screenshot a.png"});
    // Choosing another folder empties the selection and lists that folder.
    view.setFolderChoice(Choice::home);
    EXPECT_TRUE(view.selectedRows().empty());
    waitUntilIdle(s);
    EXPECT_EQ(view.findChild<QTableView*>("candidateList")->model()->rowCount(), 0);
    view.setFolderChoice(Choice::screenshots);
    waitUntilIdle(s);

    view.setSelectedRows({shots + "/Screenshot c.png", shots + "/Screenshot a.png"});
    rename->click();
    EXPECT_TRUE(view.selectedRows().empty());
    EXPECT_TRUE(shown("renameBar"));
    EXPECT_FALSE(rename->isEnabled());
    EXPECT_EQ(button("scanButton")->text(), "Scan Folder");
    EXPECT_TRUE(shown("emptyState"));
    waitUntilIdle(s);
    EXPECT_EQ(renamed, (std::vector<std::string> {shots + "/Screenshot a.png", shots + "/Screenshot c.png"}));
    EXPECT_EQ(scanned.back(), shots);  // the scan after the run reads the chosen folder
}

// With one folder listed, choosing another lists that one at once; a rename then acts on the
// rows of the folder shown only, never on those listed before.
TEST_F(ScreenshotRenameViewTest, ChoosingAFolderListsItAndRenamesActOnlyThere) {
    const std::string downloads = SystemPaths::home() + "/Downloads";
    const std::string pictures = SystemPaths::home() + "/Pics";
    app.screenshots().setEngine({[this](const std::string& folder, const std::function<bool()>&, std::string*) {
                                     std::lock_guard guard(lock);
                                     scanned.push_back(folder);
                                     return std::vector<ScreenshotCandidate> {{folder + "/Screenshot 1.png", "One.png", 10, {}, {}},
                                                                              {folder + "/Screenshot 2.png", "Two.png", 10, {}, {}}};
                                 },
                                 [this](const ScreenshotCandidate& c) {
                                     std::lock_guard guard(lock);
                                     renamed.push_back(c.path);
                                     return ScreenshotTool::RenameOutcome {true, {}};
                                 }});
    ScreenshotsState& s = app.screenshots();
    view.resize(900, 600);
    view.show();
    waitUntilIdle(s);
    view.setFolderChoice(Choice::downloads);
    waitUntilIdle(s);
    ASSERT_EQ(s.screenshotCandidates().size(), 2u);
    EXPECT_EQ(s.screenshotCandidates()[0].path, downloads + "/Screenshot 1.png");
    view.setSelectedRows({downloads + "/Screenshot 1.png", downloads + "/Screenshot 2.png"});

    view.setFolderChoice(Choice::pictures);
    EXPECT_TRUE(view.selectedRows().empty());
    EXPECT_TRUE(s.isScreenshotScanning());
    EXPECT_EQ(s.screenshotScanFolder(), std::optional<std::string>(pictures));
    EXPECT_TRUE(shown("emptyState"));  // the rows of Downloads are gone at once
    waitUntilIdle(s);
    ASSERT_EQ(s.screenshotCandidates().size(), 2u);
    EXPECT_EQ(s.screenshotCandidates()[1].path, pictures + "/Screenshot 2.png");
    view.setSelectedRows({pictures + "/Screenshot 2.png"});
    button("renameButton")->click();
    waitUntilIdle(s);
    EXPECT_EQ(renamed, std::vector<std::string> {pictures + "/Screenshot 2.png"});

    // The state renames only what lies in the folder it is given.
    s.renameScreenshots({{downloads + "/Screenshot 1.png", "One.png", 10, {}, {}}}, pictures);
    EXPECT_FALSE(s.isRenamingScreenshots());
    EXPECT_EQ(renamed.size(), 1u);
}

// A rename run that could not rename a file with a long name says so, and why, in red; the
// line never makes the screen wider than the window, and the reason stays in view.
TEST_F(ScreenshotRenameViewTest, ALongFailureShowsItsReasonInRedAndKeepsTheScreenItsWidth) {
    const std::string name = "Screenshot from 2026-12-03 " + std::string(180, 'x') + ".png";
    app.screenshots().setEngine({[&](const std::string& folder, const std::function<bool()>&, std::string*) {
                                     return std::vector<ScreenshotCandidate> {{folder + "/" + name, "2026-12-03_Title.png", 10, {}, {}}};
                                 },
                                 [](const ScreenshotCandidate&) { return ScreenshotTool::RenameOutcome {false, "Read-only file system"}; }});
    ScreenshotsState& s = app.screenshots();
    view.resize(900, 600);
    view.show();
    waitUntilIdle(s);
    const int narrowest = view.minimumSizeHint().width();
    view.setSelectedRows({shots + "/" + name});
    button("renameButton")->click();
    waitUntilIdle(s);
    QCoreApplication::sendPostedEvents();  // the layouts take in the new text
    auto* status = view.findChild<TextLabel*>("statusText");
    EXPECT_EQ(status->text(), QStringLiteral("Renamed 0 screenshots. Could not rename \u201C") + QString::fromStdString(name) +
                                  QStringLiteral("\u201D: Read-only file system. 1 screenshot ready to rename."));
    EXPECT_EQ(status->tone(), TextLabel::Tone::failure);
    EXPECT_EQ(view.minimumSizeHint().width(), narrowest);
    EXPECT_LE(view.minimumSizeHint().width(), 900);
    EXPECT_TRUE(status->isTruncated());  // whole on hover
    const QString shown = status->fontMetrics().elidedText(status->text(), Qt::ElideMiddle, status->contentsRect().width());
    EXPECT_TRUE(shown.endsWith(QStringLiteral(": Read-only file system. 1 screenshot ready to rename."))) << shown.toStdString();
}

// The real engine on a Screenshots folder of real screenshots in a home without user-dirs.dirs:
// after rename runs, every press of the scan button scans the folder again, also from a screen
// built anew; a rename run ends by saying what it did.
TEST(ScreenshotRenameRealFolder, EveryPressScansAgainAfterRenames) {
    ScopedHome home;
    ASSERT_FALSE(std::filesystem::exists(SystemPaths::configHome() + "/user-dirs.dirs"));
    const std::string folder = SystemPaths::home() + "/Pictures/Screenshots";
    std::filesystem::create_directories(folder);
    for (auto& e : std::filesystem::directory_iterator(KESTROVA_SCREENSHOT_FIXTURES))
        if (e.path().extension() == ".png") std::filesystem::copy_file(e.path(), folder + "/" + e.path().filename().string());
    AppState app;
    ScreenshotsState& s = app.screenshots();
    QStringList log;
    QObject::connect(&s, &ScreenshotsState::screenshotStatusChanged, [&] { log << s.screenshotStatus().value_or("-"); });
    auto view = std::make_unique<ScreenshotRenameView>(app);
    waitForFolders(*view);
    view->resize(900, 600);
    view->show();
    waitUntilIdle(s);
    ASSERT_EQ(s.screenshotCandidates().size(), 5u);
    auto* scan = view->findChild<ActionButton*>("scanButton");
    auto* rename = view->findChild<ActionButton*>("renameButton");
    for (int round = 0; round < 2; ++round) {
        view->setSelectedRows({s.screenshotCandidates()[0].path, s.screenshotCandidates()[1].path});
        QTest::mouseClick(rename, Qt::LeftButton);
        waitUntilIdle(s);
        EXPECT_EQ(s.screenshotStatus(), QStringLiteral("Renamed 2 screenshots. ") +
                                            (round == 0 ? "3 screenshots ready to rename." : "1 screenshot ready to rename."));
    }
    for (int press = 0; press < 3; ++press) {
        log.clear();
        QTest::mouseClick(scan, Qt::LeftButton);
        EXPECT_TRUE(s.isScreenshotScanning()) << press << " " << qPrintable(log.join("|"));
        waitUntilIdle(s);
        EXPECT_EQ(log, QStringList({"Running OCR\u2026", "1 screenshot ready to rename."}));
    }
    // Leave the screen and come back.
    view = std::make_unique<ScreenshotRenameView>(app);
    waitForFolders(*view);
    view->show();
    waitUntilIdle(s);
    scan = view->findChild<ActionButton*>("scanButton");
    log.clear();
    QTest::mouseClick(scan, Qt::LeftButton);
    EXPECT_TRUE(s.isScreenshotScanning()) << qPrintable(log.join("|"));
    waitUntilIdle(s);
    EXPECT_EQ(s.screenshotCandidates().size(), 1u);
}

// A folder that cannot be read (here: not there) says why in the failure tone, and the empty
// screen under it never claims that no screenshots were found; once it can be read, it does.
TEST(ScreenshotRenameRealFolder, AFolderThatCannotBeReadIsNeverReportedEmpty) {
    ScopedHome home;
    const std::string folder = SystemPaths::home() + "/Pictures/Screenshots";
    AppState app;
    ScreenshotsState& s = app.screenshots();
    ScreenshotRenameView view(app);
    waitForFolders(view);
    view.resize(900, 600);
    view.show();  // an empty screen scans when it appears
    waitUntilIdle(s);
    QCoreApplication::sendPostedEvents();
    auto* status = view.findChild<TextLabel*>("statusText");
    auto* title = view.findChild<TextLabel*>("emptyTitle");
    ASSERT_TRUE(status && title);
    EXPECT_EQ(status->text().toStdString(), "This folder could not be read: " + folder + ": No such file or directory");
    EXPECT_EQ(status->tone(), TextLabel::Tone::failure);
    EXPECT_TRUE(s.screenshotFolderUnreadable());
    EXPECT_EQ(title->text(), "The folder could not be read");

    std::filesystem::create_directories(folder);
    QTest::mouseClick(view.findChild<ActionButton*>("scanButton"), Qt::LeftButton);
    waitUntilIdle(s);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(status->text(), "No screenshots found to rename in this folder.");
    EXPECT_FALSE(s.screenshotFolderUnreadable());
    EXPECT_EQ(title->text(), "No screenshots found");
}
