// The folder chooser: what it lists, where its buttons go, and which path Scan hands back.
#include "widgets/FolderChooser.h"

#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"
#include "widgets/WidgetTestSupport.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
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
    void waitForListing() { ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isReading(); }, 30000)); }

    QStringList rows() const {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i) names << list()->item(i)->text();
        return names;
    }
    QListWidget* list() const { return chooser.findChild<QListWidget*>("folderList"); }
    QLineEdit* field() const { return chooser.findChild<QLineEdit*>("pathField"); }
    QListWidgetItem* row(const QString& name) const { return list()->findItems(name, Qt::MatchExactly).value(0); }
    void click(const char* button) { chooser.findChild<QToolButton*>(button)->click(); }
    void select(const QString& name) {
        QListWidgetItem* item = row(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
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
    const QPoint beta = list()->visualItemRect(row("beta")).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, beta);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, beta);
    waitForListing();
    EXPECT_EQ(chooser.folder(), data / "beta");
    EXPECT_EQ(rows(), QStringList({"inner"}));
    click("upButton");
    waitForListing();
    EXPECT_EQ(chooser.folder(), data.path());
    list()->setFocus();
    list()->setCurrentItem(row("beta"));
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
    EXPECT_TRUE(list()->selectedItems().isEmpty());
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
    EXPECT_EQ(list()->count(), 0);
    open(data / "file.txt");
    EXPECT_EQ(message->text(), QStringLiteral("This folder could not be read: Not a directory"));
}

}  // namespace
