/*
 * Drives InspectorView over a scanned temporary tree. SetUp writes folders with known sizes, empty
 * files, a sparse file and a symbolic link, scans them into an AppState and shows the panel. Each
 * test selects a node through show(), which waits for the creation-date read and layout. The tests
 * then read back the visible stat rows, the largest-inside rows and the buttons by object name. A
 * test outside the fixture covers a FUSE mount that stops answering: creation-date reads there
 * must leave only one thread stuck on it.
 */
#include "widgets/InspectorView.h"

#include "core/scan/ByteFormatter.h"
#include "core/scan/ItemMetadata.h"
#include "widgets/CapsuleBar.h"
#include "widgets/ElidedLabel.h"
#include "widgets/QuickLookPreview.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"
#include "widgets/WidgetTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

class InspectorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Photos holds two files of 30000 and 20000 bytes, so it counts one folder and two files.
        data.writeFile("Photos/a.jpg", std::string(30000, 'a'));
        data.writeFile("Photos/b.jpg", std::string(20000, 'b'));
        for (int i = 1; i <= 12; ++i) {
            // Zero-padding keeps f01..f12 sorting by name; sizes are (13 − i) × 1000, so f01 is
            // largest at 12000 bytes and f12 smallest at 1000.
            const std::string name = "Many/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin";
            data.writeFile(name, std::string(size_t(13 - i) * 1000, 'm'));
        }
        // Two equal 1000-byte files make each exactly half of Pair.
        data.writeFile("Pair/x.bin", std::string(1000, 'x'));
        data.writeFile("Pair/y.bin", std::string(1000, 'y'));
        // Zero's only file is empty, so Zero itself totals 0 bytes.
        data.writeFile("Zero/empty.txt");
        // Mixed holds 8000, 4000 and 0 bytes in its three entries, giving a full bar, a half bar
        // and an empty item.
        data.writeFile("Mixed/big.bin", std::string(8000, 'g'));
        data.writeFile("Mixed/Sub/s.txt", std::string(4000, 's'));
        data.writeFile("Mixed/none.txt");
        data.writeFile("small.txt", std::string(100, 's'));
        // A file with a hole: a megabyte long, nothing allocated.
        const int fd = ::open((data / "sparse.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate lengthens the file to 1 << 20 = 1048576 bytes without writing anything, so a
        // file system that supports holes allocates nothing for it.
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
        ::close(fd);
        // The link's stored target "Photos/a.jpg" is 12 characters long, the 12 B the
        // symbolic-link test expects.
        ASSERT_EQ(::symlink("Photos/a.jpg", (data / "link").c_str()), 0);

        state = std::make_unique<AppState>();
        state->startScan(data.path());
        waitForScan(*state);
        ASSERT_TRUE(state->hasScan());
        root = state->rootNode();

        inspector = std::make_unique<InspectorView>(*state);
        inspector->resize(280, 1200);
        inspector->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    }

    // QuickLookPreview::shared() is one instance for the whole process, so a preview opened by one
    // test is closed before the next.
    void TearDown() override { QuickLookPreview::shared().close(); }

    // Follows the names down from the root one level at a time and flags a null result, so a wrong
    // name in a test fails here.
    FileNode* at(std::initializer_list<std::string_view> names) const {
        FileNode* node = root;
        for (auto name : names) node = child(node, name);
        EXPECT_NE(node, nullptr);
        return node;
    }

    // Selects the node and lets the panel lay itself out, with its creation date read.
    void show(FileNode* node) {
        {
            // Selecting makes no file-system call on the window's thread.
            WindowThreadGuard guard;
            state->select(node);
        }
        // The creation date is read away from the window's thread; waiting for it to finish keeps
        // a late Created row from appearing after rows() has read the panel.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !inspector->isReadingCreationDate(); }, 30000));
        settle();
    }

    QWidget* content() const { return inspector->findChild<QScrollArea*>("inspectorScroll")->widget(); }

    // Hidden rows are skipped, so a stat that does not apply is missing from the result rather
    // than listed with an empty value.
    Rows rows() const {
        Rows out;
        for (QWidget* row : content()->findChildren<QWidget*>("statRow"))
            if (!row->isHidden()) out.emplace_back(row->findChild<QLabel*>("statLabel")->text(), row->findChild<QLabel*>("statValue")->text());
        return out;
    }

    static QStringList labels(const Rows& rows) {
        QStringList out;
        for (const auto& [label, value] : rows) out << label;
        return out;
    }

    // Returns nullopt when no visible row has the label; tests use that to assert a stat is
    // absent.
    static std::optional<QString> value(const Rows& rows, const QString& label) {
        for (const auto& [l, v] : rows)
            if (l == label) return v;
        return std::nullopt;
    }

    QList<QAbstractButton*> largestRows() const { return content()->findChildren<QAbstractButton*>("largestRow"); }

    QPushButton* button(const char* name) const { return content()->findChild<QPushButton*>(name); }

    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state;
    FileNode* root = nullptr;
    std::unique_ptr<InspectorView> inspector;
};

TEST_F(InspectorViewTest, EmptyStateWhileNothingIsSelected) {
    // The empty state counts as shown only when its widget is visible, holds a "Nothing selected"
    // label and the scroll area with the details is hidden.
    const auto emptyShown = [this] {
        QWidget* empty = shownChild(inspector.get(), "inspectorEmpty");
        if (!empty) return false;
        QStringList texts;
        for (QLabel* label : empty->findChildren<QLabel*>()) texts << label->text();
        return texts.contains("Nothing selected") && inspector->findChild<QScrollArea*>("inspectorScroll")->isHidden();
    };
    show(nullptr);
    EXPECT_TRUE(emptyShown());

    show(at({"Photos"}));
    EXPECT_FALSE(emptyShown());

    // A new scan clears the selection while it runs and selects the new root when it is done.
    state->rescan();
    EXPECT_TRUE(emptyShown());  // at once: the scan may finish at the next turn of the event loop
    waitForScan(*state);
    settle();
    // Once the rescan finishes its new root is selected, so the details are back and the name
    // label carries the root's full name.
    EXPECT_FALSE(emptyShown());
    EXPECT_EQ(content()->findChild<ElidedLabel*>("inspectorName")->fullText(),
              QString::fromStdString(std::string(state->rootNode()->name())));
}

// The empty state's title and hint are drawn whole at every size the panel takes: each label is
// as tall as its text needs at its width, and lies inside the panel.
TEST_F(InspectorViewTest, EmptyStateTextIsNeverClipped) {
    state->select(nullptr);
    // The sizes range from roomy to short; at 240×160 the title and hint have the least space.
    for (const QSize size : {QSize(220, 300), QSize(280, 600), QSize(360, 1200), QSize(240, 160)}) {
        inspector->resize(size);
        settle();
        QWidget* empty = shownChild(inspector.get(), "inspectorEmpty");
        ASSERT_TRUE(empty) << size.width() << "x" << size.height();
        for (QLabel* label : empty->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            // A word-wrapped label needs the height its text takes at its actual width; any other
            // label needs its size hint's height.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << label->text().toStdString() << " at " << size.width() << "x" << size.height();
            // A wrapped label may be narrow as long as it keeps some width; an unwrapped one must
            // get its whole hint width.
            EXPECT_GE(label->width(), label->wordWrap() ? 1 : label->sizeHint().width()) << label->text().toStdString();
            // The label's rectangle in the panel's coordinates must lie within the panel, so no
            // edge of it is cut off.
            const QRect inPanel(label->mapTo(inspector.get(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(inspector->rect().contains(inPanel)) << label->text().toStdString() << " at " << size.width() << "x" << size.height();
        }
    }
}

TEST_F(InspectorViewTest, RootHasNoShareAndCannotBeStaged) {
    show(root);
    const Rows r = rows();
    QStringList expected{"Size", "Size on disk"};
    // Saved by FS depends on the file system's allocation, so the expected rows follow the scan's
    // own numbers; Created likewise depends on whether a creation date can be read.
    if (root->scannedBytes() > root->scannedBytesOnDisk()) expected << "Saved by FS";
    expected << "Folders" << "Files" << "Modified";
    if (fileCreationDate(root->path())) expected << "Created";
    EXPECT_EQ(labels(r), expected);
    EXPECT_EQ(value(r, "Folders"), QString::number(root->directoryCount()));
    EXPECT_EQ(value(r, "Files"), QString::number(root->fileCount()));
    // The root has no parent to take a share of and cannot be staged, yet it can still be
    // previewed.
    EXPECT_FALSE(button("stageButton")->isEnabled());
    EXPECT_TRUE(button("quickLookButton")->isEnabled());
    EXPECT_EQ(button("revealButton")->text(), "Reveal in File Manager");
    EXPECT_EQ(content()->findChild<QLabel*>("inspectorKind")->text(), "Folder");
}

TEST_F(InspectorViewTest, FolderWithoutSubfoldersCountsItselfAndItsFiles) {
    FileNode* photos = at({"Photos"});
    show(photos);
    const Rows r = rows();
    // A folder with no subfolders counts itself, so Photos reports one folder.
    EXPECT_EQ(value(r, "Folders"), "1");
    EXPECT_EQ(value(r, "Files"), "2");
    EXPECT_EQ(value(r, "Size"), QString::fromStdString(photos->formattedBytes()));
    EXPECT_EQ(value(r, "Size on disk"), QString::fromStdString(photos->formattedBytesOnDisk()));
    EXPECT_TRUE(value(r, "Share of parent").has_value());
    EXPECT_TRUE(button("stageButton")->isEnabled());
    EXPECT_EQ(largestRows().size(), 2);
}

TEST_F(InspectorViewTest, FileShowsSizesShareAndDatesButNoCountsOrChildren) {
    FileNode* file = at({"small.txt"});
    show(file);
    QStringList expected{"Size", "Size on disk", "Share of parent", "Modified"};
    if (fileCreationDate(file->path())) expected << "Created";
    EXPECT_EQ(labels(rows()), expected);
    EXPECT_EQ(value(rows(), "Size"), "100 B");
    EXPECT_EQ(content()->findChild<QLabel*>("inspectorKind")->text(), "File");
    EXPECT_EQ(content()->findChild<QWidget*>("largestInside"), nullptr);
    EXPECT_TRUE(button("stageButton")->isEnabled());
}

TEST_F(InspectorViewTest, SavedByFileSystemOnlyWhenLessIsAllocated) {
    FileNode* sparse = at({"sparse.img"});
    // Where holes are allocated, nothing is saved and there is no row to check.
    if (sparse->sizeOnDisk() >= sparse->logicalSize()) GTEST_SKIP() << "this file system allocates holes";
    show(sparse);
    // The row shows logical size minus allocated size, formatted to one decimal place; for this
    // file that is up to 1048576 bytes.
    EXPECT_EQ(value(rows(), "Saved by FS"),
              QString::fromStdString(ByteFormatter::string(sparse->logicalSize() - sparse->sizeOnDisk(), 1)));

    FileNode* small = at({"small.txt"});
    // small.txt takes at least its 100 bytes on disk, so it saves nothing and has no such row.
    ASSERT_GE(small->sizeOnDisk(), small->logicalSize());
    show(small);
    EXPECT_FALSE(value(rows(), "Saved by FS").has_value());
}

TEST_F(InspectorViewTest, SymbolicLinkIsDescribedWithItsOwnSizes) {
    FileNode* link = at({"link"});
    show(link);
    EXPECT_EQ(content()->findChild<QLabel*>("inspectorKind")->text(), "Symbolic Link");
    EXPECT_EQ(value(rows(), "Size"), QString::fromStdString(link->formattedBytes()));
    EXPECT_EQ(value(rows(), "Size"), "12 B");  // the length of the target's name
}

TEST_F(InspectorViewTest, ShareOfParentIsHalfForHalfAndAbsentForAnEmptyParent) {
    show(at({"Pair", "x.bin"}));
    // x.bin's 1000 of Pair's 2000 bytes is 50.0%, and the share bar fills half its width to within
    // half a pixel.
    EXPECT_EQ(value(rows(), "Share of parent"), "50.0%");
    auto* bar = content()->findChild<CapsuleBar*>("shareBar");
    ASSERT_NE(bar, nullptr);
    // A bar wider than 100 pixels makes a half fill measurably different from a full or empty one.
    ASSERT_GT(bar->width(), 100);
    EXPECT_NEAR(bar->fillWidth(), bar->width() / 2.0, 0.51);

    show(at({"Zero", "empty.txt"}));
    // With a parent of 0 bytes the share row is absent.
    EXPECT_FALSE(value(rows(), "Share of parent").has_value());
}

TEST_F(InspectorViewTest, LargestInsideListsTheFirstNineInStoredOrder) {
    FileNode* many = at({"Many"});
    show(many);
    const QList<QAbstractButton*> list = largestRows();
    // Many has twelve files, but only nine rows are listed.
    ASSERT_EQ(list.size(), 9);
    for (int i = 0; i < 9; ++i) {
        // Rows follow the children's stored order, ranked 1 to 9, each with its path as tooltip.
        FileNode* expected = many->children()[size_t(i)];
        EXPECT_EQ(list[i]->findChild<QLabel*>("largestRank")->text(), QString::number(i + 1));
        EXPECT_EQ(list[i]->toolTip(), AppState::displayPath(expected->path()));
    }
    EXPECT_EQ(list[0]->toolTip(), AppState::displayPath(at({"Many", "f01.bin"})->path()));
    auto* first = list[0]->findChild<CapsuleBar*>();
    ASSERT_GT(first->width(), 50);
    // f01, the largest child, fills its bar completely.
    EXPECT_DOUBLE_EQ(first->fillWidth(), first->width());
}

TEST_F(InspectorViewTest, EmptyChildGetsAMinimalBar) {
    show(at({"Mixed"}));
    const QList<QAbstractButton*> list = largestRows();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2]->toolTip(), AppState::displayPath(at({"Mixed", "none.txt"})->path()));
    // none.txt has 0 bytes, yet its bar is filled 2 pixels wide, so an empty item still shows a
    // sliver.
    EXPECT_DOUBLE_EQ(list[2]->findChild<CapsuleBar*>()->fillWidth(), 2.0);
    auto* sub = list[1]->findChild<CapsuleBar*>();
    EXPECT_NEAR(sub->fillWidth(), sub->width() / 2.0, 0.51);  // 4000 of 8000 bytes
}

TEST_F(InspectorViewTest, ClickingAFileSelectsItAndAFolderAlsoFocusesIt) {
    FileNode* mixed = at({"Mixed"});
    // Mixed is focused first so that the file click below can be seen to keep that focus.
    state->focus(mixed);
    settle();
    largestRows()[0]->click();  // big.bin
    settle();
    EXPECT_EQ(state->selectedNode(), at({"Mixed", "big.bin"}));
    // Clicking a file changes only the selection; the focus stays on Mixed.
    EXPECT_EQ(state->focusNode(), mixed);

    show(mixed);
    largestRows()[1]->click();  // Sub
    settle();
    EXPECT_EQ(state->selectedNode(), at({"Mixed", "Sub"}));
    // Clicking a folder both selects it and moves the focus into it.
    EXPECT_EQ(state->focusNode(), at({"Mixed", "Sub"}));
}

TEST_F(InspectorViewTest, StageButtonTogglesAndRetitles) {
    FileNode* file = at({"Photos", "a.jpg"});
    show(file);
    EXPECT_EQ(button("stageButton")->text(), "Stage for Cleanup");
    button("stageButton")->click();
    settle();
    // Each click toggles staging and retitles the button to match.
    EXPECT_TRUE(file->isStagedForTrash());
    EXPECT_EQ(button("stageButton")->text(), "Unstage");
    button("stageButton")->click();
    settle();
    EXPECT_FALSE(file->isStagedForTrash());
    // Unstaging the only staged item leaves the staged list empty.
    EXPECT_TRUE(state->stagedNodes().empty());
    EXPECT_EQ(button("stageButton")->text(), "Stage for Cleanup");
}

TEST_F(InspectorViewTest, SpacePressesAFocusedButtonAlsoAfterARebuildAndElsewherePreviews) {
    FileNode* file = at({"small.txt"});
    show(file);
    inspector->activateWindow();
    // Keyboard focus and key events apply only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
    // Staging from the keyboard rebuilds the panel under the focused button.
    button("stageButton")->setFocus();
    button("stageButton")->click();
    settle();
    ASSERT_TRUE(file->isStagedForTrash());
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, button("stageButton"));  // the new one, now titled "Unstage"
    ASSERT_TRUE(focused && inspector->isAncestorOf(focused));
    // Space presses the focused button, as on any button, and does not preview.
    QTest::keyClick(focused, Qt::Key_Space);
    settle();
    // Space clicked the focused Unstage button, so the file is unstaged again and no preview
    // opened.
    EXPECT_FALSE(file->isStagedForTrash());
    EXPECT_FALSE(QuickLookPreview::shared().isOpen());
    // Anywhere else it previews the shown item.
    inspector->setFocus();
    QTest::keyClick(inspector.get(), Qt::Key_Space);
    ASSERT_TRUE(QuickLookPreview::shared().url().has_value());
    // The preview opens on the shown item's own path.
    EXPECT_EQ(*QuickLookPreview::shared().url(), file->path());
    EXPECT_TRUE(QuickLookPreview::shared().isOpen());
}

}  // namespace

// The creation dates of forty items of a mount that stopped answering, selected one after
// another, leave one thread waiting there, not forty; and so does an inspector made anew (the
// pane is rebuilt when the section changes).
TEST(InspectorViewDeadMountTest, ItemsOfADeadMountLeaveOneThreadThere) {
    ScopedHome home;
    TempDir data;
    for (int i = 0; i < 40; ++i) data.writeFile("nas/f" + std::to_string(i), "x");
    AppState state;
    // The tree is scanned first; the silent mount then covers the scanned nas folder, so its forty
    // nodes point at paths that no longer answer.
    scan(state, data.path());
    ASSERT_TRUE(state.hasScan());
    FileNode* nas = child(state.rootNode(), "nas");
    ASSERT_NE(nas, nullptr);
    SilentFuseMount dead(data / "nas");
    if (!dead.available()) GTEST_SKIP() << dead.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&dead});
    // Taken once the mount is set up and before any read, so later differences count only the
    // threads stuck since.
    const int waiting = threadsWaitingOnFuse();
    {
        InspectorView inspector(state);
        inspector.show();
        for (int i = 0; i < 40; ++i) {
            // Both counts are taken before each selection, so the wait below sees only what this
            // selection did.
            const int waitingNow = threadsWaitingOnFuse(), going = ReadingRun::threadsGoing();
            state.select(child(nas, "f" + std::to_string(i)));
            // Each selection starts a creation-date read at once.
            ASSERT_TRUE(inspector.isReadingCreationDate());
            // Until the read either waits on the mount or waits for the one left behind there.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                // For the first item only a new thread waiting on FUSE ends the wait; from the
                // second on, a thread count no higher than before this selection also does.
                return threadsWaitingOnFuse() > waitingNow || (i > 0 && ReadingRun::threadsGoing() <= going);
            }, 30000)) << "item " << i;
        }
        // Forty selections leave exactly one more thread waiting on the mount than before them.
        EXPECT_EQ(threadsWaitingOnFuse() - waiting, 1);
    }
    state.select(state.rootNode());
    // Counted before the new inspector reads the root's date: that local read ends, thread and
    // all, while the one for f0 starts no thread beside the one left behind on the mount. (Other
    // runs of the state, such as its duplicate search, may end meanwhile, never start.)
    const int going = ReadingRun::threadsGoing();
    // A fresh inspector, as when the pane is rebuilt, must also add no second thread on the mount.
    InspectorView again(state);
    again.show();
    state.select(child(nas, "f0"));
    ASSERT_TRUE(again.isReadingCreationDate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadingRun::threadsGoing() <= going; }, 30000));
    // Still exactly one thread stuck across both inspectors, and the deadline below confirms that
    // nothing hung.
    EXPECT_EQ(threadsWaitingOnFuse() - waiting, 1);
    EXPECT_FALSE(deadline.passed());
}

