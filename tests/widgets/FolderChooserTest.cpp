// The folder chooser: what it lists, where its buttons go, and which path Scan hands back.
#include "widgets/FolderChooser.h"

#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"
#include "widgets/WidgetTestSupport.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kestrova;
using namespace kestrova::test;

namespace {

class FolderChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.makeDir("beta/inner");
        data.makeDir("Alpha");
        data.makeDir("gamma");
        data.makeDir(".hidden");
        data.writeFile("file.txt", "text");
        std::filesystem::create_directory_symlink(data / "gamma", data / "linked");
        std::filesystem::create_symlink(data / "file.txt", data / "filelink");
        std::filesystem::create_symlink(data / "nowhere", data / "broken");
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        open(data.path());
    }

    void open(const std::string& folder) {
        chooser.openFolder(folder);
        waitForListing();
    }
    void waitForListing() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isReading() && !chooser.isReadingLinks(); }, 30000));
    }

    QStringList rows() const {
        QStringList names;
        for (int i = 0; i < list()->model()->rowCount(); ++i) names << list()->model()->index(i, 0).data().toString();
        return names;
    }
    QListView* list() const { return chooser.findChild<QListView*>("folderList"); }
    QLineEdit* field() const { return chooser.findChild<QLineEdit*>("pathField"); }
    QModelIndex row(const QString& name) const {
        return list()->model()->match(list()->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly).value(0);
    }
    void click(const char* button) { chooser.findChild<QToolButton*>(button)->click(); }
    void select(const QString& name) {
        const QModelIndex item = row(name);
        ASSERT_TRUE(item.isValid()) << name.toStdString();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(item).center());
    }
    void typeInField(const QString& text) {
        field()->selectAll();
        QTest::keyClicks(field(), text);
    }

    ScopedHome home;
    TempDir data;
    FolderChooser chooser {"/"};
};

TEST_F(FolderChooserTest, ListsTheVisibleFoldersByNameAndMovesBetweenThem) {
    // Folders only, links to folders among them, hidden ones left out, by name whatever the case.
    EXPECT_EQ(rows(), QStringList({"Alpha", "beta", "gamma", "linked"}));
    EXPECT_EQ(field()->text(), QString::fromStdString(data.path()));

    // A double-click opens a row, and so does Return on it.
    const QPoint beta = list()->visualRect(row("beta")).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, beta);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, beta);
    waitForListing();
    EXPECT_EQ(chooser.folder(), data / "beta");
    EXPECT_EQ(rows(), QStringList({"inner"}));
    click("upButton");
    waitForListing();
    EXPECT_EQ(chooser.folder(), data.path());
    list()->setFocus();
    list()->setCurrentIndex(row("beta"));
    QTest::keyClick(list(), Qt::Key_Return);
    waitForListing();
    EXPECT_EQ(chooser.folder(), data / "beta");
    EXPECT_TRUE(chooser.isVisible());  // Return on a row opens it, it does not scan

    click("homeButton");
    waitForListing();
    EXPECT_EQ(chooser.folder(), home.home());
    click("rootButton");
    waitForListing();
    EXPECT_EQ(chooser.folder(), "/");
    EXPECT_FALSE(chooser.findChild<QToolButton*>("upButton")->isEnabled());
}

TEST_F(FolderChooserTest, ScanHandsBackWhatTheUserTouchedLast) {
    EXPECT_EQ(chooser.chosenPath(), data.path());  // nothing picked: the folder shown
    select("beta");
    EXPECT_EQ(chooser.chosenPath(), data / "beta");
    typeInField("/somewhere/else/");
    EXPECT_EQ(chooser.chosenPath(), "/somewhere/else");
    EXPECT_FALSE(list()->selectionModel()->hasSelection());
    select("gamma");
    EXPECT_EQ(chooser.chosenPath(), data / "gamma");
    EXPECT_EQ(field()->text(), QString::fromStdString(data.path()));
    typeInField("beta/../beta/inner");  // relative to the folder shown
    EXPECT_EQ(chooser.chosenPath(), data / "beta/inner");

    chooser.findChild<QPushButton*>("scanButton")->click();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    chooser.show();
    chooser.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(chooser.result(), QDialog::Rejected);
}

TEST_F(FolderChooserTest, TypingCompletesFromTheListingWithoutLookingAtTheFileSystem) {
    const QString prefix = QString::fromStdString(data.path()) + "/";
    {
        WindowThreadGuard guard;
        typeInField(prefix + "Al");
        EXPECT_EQ(field()->text(), prefix + "Alpha");  // the rest is selected, to type over
        typeInField(prefix + "no-such-folder");
    }
    // Return goes to the folder typed; one that is not there says why.
    QTest::keyClick(field(), Qt::Key_Return);
    waitForListing();
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_EQ(chooser.folder(), data / "no-such-folder");
    auto* message = shownChild<QLabel>(&chooser, "folderMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("This folder could not be read: No such file or directory"));
    EXPECT_EQ(list()->model()->rowCount(), 0);
    open(data / "file.txt");
    EXPECT_EQ(message->text(), QStringLiteral("This folder could not be read: Not a directory"));
}

// Typing the exact path of the folder shown, which the completion extends by its first
// subfolder, and pressing Return chooses that folder.
TEST_F(FolderChooserTest, ReturnOnTheExactPathOfTheFolderShownChoosesIt) {
    const QString shown = QString::fromStdString(data.path());
    for (const QString& typed : {shown, shown + "/"}) {
        chooser.show();
        open(data.path());
        typeInField(typed);
        EXPECT_EQ(field()->text(), shown + "/Alpha");  // completed, the rest selected
        QTest::keyClick(field(), Qt::Key_Return);
        EXPECT_EQ(chooser.result(), QDialog::Accepted) << typed.toStdString();
        EXPECT_EQ(chooser.folder(), data.path());
        EXPECT_EQ(chooser.chosenPath(), data.path());
    }
}

// A listing is handed to the list in one step, however many folders it holds.
TEST_F(FolderChooserTest, AListingFillsTheListInOneStep) {
    for (int i = 0; i < 300; ++i) data.makeDir("wide/f" + std::to_string(i));
    QSignalSpy inserted(list()->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list()->model(), &QAbstractItemModel::modelReset);
    open(data / "wide");
    EXPECT_EQ(rows().size(), 300);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_LE(reset.count(), 2);  // emptied when asked for, filled when read
}

// A folder holding a link into a mount that does not answer lists at once, every row but that
// link's (a link elsewhere comes as soon as it is looked at), and lists at once again later.
TEST_F(FolderChooserTest, ADeadLinkCostsOnlyItsOwnRow) {
    data.makeDir("home/a");
    data.makeDir("home/b");
    SilentFuseMount nas(data.makeDir("nas"));
    if (!nas.available()) GTEST_SKIP() << nas.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&nas});
    std::filesystem::create_directory_symlink(nas.path(), data / "home/share");
    std::filesystem::create_directory_symlink("a", data / "home/alias");
    for (int opening = 0; opening < 2; ++opening) {
        chooser.openFolder(data / "home");
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows() == QStringList({"a", "alias", "b"}); }, 30000))
            << "opening " << opening << ": " << rows().join(", ").toStdString();
        EXPECT_FALSE(chooser.isReading());
        EXPECT_TRUE(chooser.isReadingLinks());  // the dead one, still
        open(data.path());
    }
    EXPECT_FALSE(deadline.passed());
}

}  // namespace
