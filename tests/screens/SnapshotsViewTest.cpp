// The Snapshots screen over real snapshot files in a private data folder and real scans of a
// private folder: header, empty state, picker, comparison table, summary and the saved list.
#include "core/scan/ByteFormatter.h"
#include "screens/organise/SnapshotDiffModel.h"
#include "screens/organise/SnapshotDiffTable.h"
#include "screens/organise/SnapshotsView.h"
#include "shell/Appearance.h"
#include "state/AppState.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"
#include "widgets/TextLabel.h"
#include "widgets/WidgetTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::lumaDistance;
using kestrova::test::waitUntilIdle;

namespace {

class SnapshotsViewTest : public ::testing::Test {
protected:
    void scan() {
        app.startScan(data.path());
        while (app.isScanning()) {
            QSignalSpy spy(&app, &AppState::isScanningChanged);
            ASSERT_TRUE(spy.wait(20000));
        }
    }

    // Stores a snapshot of `root` with the given entries and loads the list again.
    ScanSnapshot store(const std::vector<ScanSnapshot::Entry>& items, std::string root = {}, double date = 0,
                       int64_t rootBytes = 5000, std::optional<int64_t> rootBytesOnDisk = std::nullopt) {
        ScanSnapshot s;
        s.id = QUuid::createUuid();
        s.date = date;
        s.rootPath = root.empty() ? data.path() : root;
        s.rootBytes = rootBytes;
        s.rootBytesOnDisk = rootBytesOnDisk;
        s.items = items;
        EXPECT_TRUE(SnapshotStore::save(s));
        waitUntilIdle(app.snapshots());
        app.snapshots().loadSnapshots();
        waitUntilIdle(app.snapshots());
        return s;
    }

    template <typename T = QWidget>
    T* child(SnapshotsView& view, const char* name) {
        T* w = view.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(SnapshotsView& view, const char* name) { return child<TextLabel>(view, name)->text(); }
    int tableRows(SnapshotsView& view) { return view.findChild<SnapshotDiffTable*>()->model()->rowCount(); }
    QString cell(SnapshotsView& view, int row, int column, int role = Qt::DisplayRole) {
        const QAbstractItemModel* m = view.findChild<SnapshotDiffTable*>()->model();
        return m->data(m->index(row, column), role).toString();
    }

    ScopedHome home;
    TempDir data;
    AppState app;
};

}  // namespace

TEST_F(SnapshotsViewTest, HeaderAndEmptyState) {
    SnapshotsView view(app);
    view.show();
    // Shown with an empty list: a load starts, and until it ends the screen says only that,
    // never that there are no snapshots.
    EXPECT_TRUE(child(view, "emptyState")->isVisible());
    EXPECT_TRUE(child(view, "emptyLoadingRow")->isVisible());
    EXPECT_FALSE(child(view, "emptyText")->isVisible());
    EXPECT_FALSE(child(view, "busyBox")->isVisible());
    EXPECT_TRUE(child(view, "refreshButton")->isEnabled());  // it stops a read that takes long
    waitUntilIdle(app.snapshots());
    EXPECT_FALSE(child(view, "busyBox")->isVisible());
    EXPECT_TRUE(child(view, "refreshButton")->isEnabled());
    EXPECT_FALSE(child(view, "saveButton")->isVisible());
    EXPECT_TRUE(child(view, "emptyState")->isVisible());
    EXPECT_FALSE(child(view, "emptyLoadingRow")->isVisible());
    EXPECT_TRUE(child(view, "emptyText")->isVisible());
    // A reload of an empty list says the same; a save shows its status in the header.
    static_cast<QAbstractButton*>(child(view, "refreshButton"))->click();
    EXPECT_TRUE(child(view, "emptyLoadingRow")->isVisible());
    EXPECT_FALSE(child(view, "emptyText")->isVisible());
    waitUntilIdle(app.snapshots());

    data.writeFile("big", std::string(70000, 'x'));
    scan();
    EXPECT_TRUE(child(view, "saveButton")->isVisible());
    static_cast<QAbstractButton*>(child(view, "saveButton"))->click();
    EXPECT_FALSE(child(view, "saveButton")->isEnabled());
    EXPECT_TRUE(child(view, "busyBox")->isVisible());
    EXPECT_EQ(text(view, "statusText"), QStringLiteral("Saving snapshot\u2026"));
    EXPECT_TRUE(child(view, "emptyText")->isVisible());
    waitUntilIdle(app.snapshots());
    EXPECT_TRUE(child(view, "comparison")->isVisible());
    EXPECT_EQ(child<QToolButton>(view, "savedToggle")->text(), "Saved snapshots (1)");
}

TEST_F(SnapshotsViewTest, ComparisonOfGrownShrunkNewAndGone) {
    data.writeFile("grow", std::string(70048, 'g'));
    data.writeFile("shrink", std::string(72000, 's'));
    data.writeFile("same", std::string(80000, 'e'));
    scan();
    const ScanSnapshot past = store({{"/grow", 68000}, {"/shrink", 75072}, {"/same", 80000}});
    SnapshotsView view(app);
    view.show();
    auto* picker = child<QComboBox>(view, "comparePicker");
    EXPECT_EQ(picker->currentIndex(), -1);  // no choice, and no option standing for none
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(text(view, "changedCount"), "0 changed items");
    EXPECT_EQ(text(view, "netChange"), "Net growth +0 B");

    view.chooseSnapshot(past.id);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(text(view, "changedCount"), "2 changed items");
    EXPECT_EQ(text(view, "netChange"), QStringLiteral("Net change \u22121.0 KB"));
    EXPECT_EQ(child<TextLabel>(view, "netChange")->tone(), TextLabel::Tone::secondary);
    // The unchanged file is not a row; the count says the same as the rows.
    ASSERT_EQ(tableRows(view), 2);
    EXPECT_EQ(cell(view, 0, SnapshotDiffModel::path), "/shrink");
    EXPECT_EQ(cell(view, 0, SnapshotDiffModel::delta), QStringLiteral("\u22123.0 KB"));
    EXPECT_EQ(cell(view, 1, SnapshotDiffModel::delta), "+2.0 KB");
    const QAbstractItemModel* m = view.findChild<SnapshotDiffTable*>()->model();
    EXPECT_EQ(m->data(m->index(0, SnapshotDiffModel::delta), Qt::ForegroundRole).value<QColor>(),
              SnapshotDiffModel::shrinkColor(QApplication::palette()));
    EXPECT_EQ(m->data(m->index(1, SnapshotDiffModel::delta), Qt::ForegroundRole).value<QColor>(), SnapshotDiffModel::growthColor());
    EXPECT_FALSE(child(view, "otherFolderNotice")->isVisible());

    // A reload of the list leaves the comparison alone.
    const auto before = view.diffs();
    app.snapshots().loadSnapshots();
    waitUntilIdle(app.snapshots());
    EXPECT_EQ(view.diffs(), before);

    // A snapshot of another folder: the rows mean nothing here, and the screen says so.
    const ScanSnapshot other = store({{"/grow", 68000}}, "/elsewhere", 10);
    view.chooseSnapshot(other.id);
    EXPECT_TRUE(child(view, "otherFolderNotice")->isVisible());
    EXPECT_TRUE(text(view, "otherFolderNotice").contains("/elsewhere"));
}

TEST_F(SnapshotsViewTest, TableShowsAtMost400Rows) {
    data.writeFile("kept", std::string(70000, 'k'));
    scan();
    for (int gone : {399, 400}) {
        std::vector<ScanSnapshot::Entry> items;
        for (int i = 0; i < gone; ++i) items.push_back({"/gone" + std::to_string(i), 70000 + i});
        const ScanSnapshot past = store(items);
        SnapshotsView view(app);
        view.show();
        view.chooseSnapshot(past.id);
        EXPECT_EQ(view.diffs().size(), size_t(gone + 1));
        EXPECT_EQ(tableRows(view), 400) << gone;
        EXPECT_EQ(child(view, "topNote")->isVisible(), gone + 1 > 400) << gone;
        EXPECT_EQ(text(view, "changedCount"), QString::number(gone + 1) + " changed items");
    }
}

// Twenty-one saved snapshots under a comparison: opening the list does not raise the screen's
// smallest height by their rows (which made the window grow); the list scrolls instead.
TEST_F(SnapshotsViewTest, TheOpenSavedListScrollsInsideTheScreen) {
    data.writeFile("kept", std::string(70000, 'k'));
    scan();
    std::vector<ScanSnapshot> saved;
    for (int i = 0; i < 21; ++i) {
        ScanSnapshot s;
        s.id = QUuid::createUuid();
        s.date = i * 86400.0;
        s.rootPath = data.path();
        s.rootBytes = 5000 + i;
        s.items = {{"/kept", 60000}};
        ASSERT_TRUE(SnapshotStore::save(s));
        saved.push_back(s);
    }
    app.snapshots().loadSnapshots();
    waitUntilIdle(app.snapshots());
    ASSERT_EQ(app.snapshots().snapshots().size(), 21u);
    SnapshotsView view(app);
    view.resize(900, 640);
    view.show();
    view.chooseSnapshot(saved.front().id);
    test::settle();
    const int closed = view.minimumSizeHint().height();
    auto* toggle = child<QToolButton>(view, "savedToggle");
    EXPECT_EQ(toggle->text(), "Saved snapshots (21)");
    toggle->click();
    test::settle();
    QWidget* firstRow = child(view, "savedList")->findChild<QToolButton*>("deleteSnapshot")->parentWidget();
    // At most a few rows' height more, where all 21 would need seven times that.
    EXPECT_LT(view.minimumSizeHint().height() - closed, 3 * firstRow->height());
    EXPECT_EQ(view.height(), 640);
    auto* scroll = child<QScrollArea>(view, "savedScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->isVisible());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(child(view, "diffTable")->isVisible());
}

TEST_F(SnapshotsViewTest, DeletingTheChosenSnapshotClearsTheChoice) {
    data.writeFile("a", std::string(70000, 'a'));
    scan();
    const ScanSnapshot first = store({{"/a", 1}}, {}, 1), second = store({{"/a", 2}}, {}, 2), third = store({{"/a", 3}}, {}, 3);
    SnapshotsView view(app);
    view.show();
    QStringList questions;
    bool answer = true;
    view.setConfirm([&](const QString& title, const QString& message) {
        questions << title + " " + message;
        return answer;
    });
    auto* toggle = child<QToolButton>(view, "savedToggle");
    EXPECT_EQ(toggle->text(), "Saved snapshots (3)");
    EXPECT_FALSE(child(view, "savedList")->isVisible());  // collapsed when built
    toggle->click();
    EXPECT_TRUE(child(view, "savedList")->isVisible());

    auto deleteRow = [&](int row) {
        QList<QToolButton*> buttons;  // rows of an earlier list wait hidden for their deletion
        for (QToolButton* b : view.findChild<QWidget*>("savedList")->findChildren<QToolButton*>("deleteSnapshot"))
            if (b->isVisible()) buttons.push_back(b);
        ASSERT_GT(buttons.size(), row);
        EXPECT_EQ(buttons[row]->toolTip(), "Delete this snapshot");
        buttons[row]->click();
    };

    view.chooseSnapshot(second.id);
    EXPECT_EQ(view.diffs().size(), 1u);
    answer = false;
    deleteRow(1);  // asked, and not given: nothing goes
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("Delete the snapshot from " + QString::fromStdString(second.formattedDate()) + "?"));
    EXPECT_TRUE(questions[0].contains(QString::fromStdString(data.path()))) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].endsWith(" will be recoverable from the Trash."));
    EXPECT_EQ(app.snapshots().snapshots().size(), 3u);
    EXPECT_EQ(view.baseSnapshotID(), second.id);
    answer = true;
    deleteRow(0);  // the newest, `third`: the comparison stays
    EXPECT_EQ(view.baseSnapshotID(), second.id);
    EXPECT_EQ(view.diffs().size(), 1u);
    deleteRow(0);  // `second`, the chosen one: the choice goes once its file has gone
    waitUntilIdle(app.snapshots());
    EXPECT_FALSE(view.baseSnapshotID());
    EXPECT_TRUE(view.diffs().empty());
    EXPECT_EQ(child<QComboBox>(view, "comparePicker")->currentIndex(), -1);
    EXPECT_EQ(text(view, "changedCount"), "0 changed items");
    deleteRow(0);
    EXPECT_TRUE(child(view, "emptyState")->isVisible());
    waitUntilIdle(app.snapshots());
    EXPECT_EQ(questions.size(), 4);
    // Every file went to the Trash.
    for (const ScanSnapshot* s : {&first, &second, &third})
        EXPECT_TRUE(std::filesystem::exists(home.home() + "/.local/share/Trash/files/" + s->idText() + ".json"));
    EXPECT_FALSE(app.flashMessage());
}

// A delete that fails brings the row back and leaves the comparison chosen as it was.
TEST_F(SnapshotsViewTest, AFailedDeleteKeepsTheChosenComparison) {
    data.writeFile("a", std::string(70000, 'a'));
    scan();
    store({{"/a", 1}}, {}, 1);
    const ScanSnapshot chosen = store({{"/a", 2}, {"/b", 70000}}, {}, 2);
    SnapshotsView view(app);
    view.show();
    view.setConfirm([](const QString&, const QString&) { return true; });
    view.chooseSnapshot(chosen.id);
    const std::vector<SnapshotDiff> before = view.diffs();
    ASSERT_EQ(before.size(), 2u);
    // Another file put in its place since the list was read: it is not the one to move.
    const std::string path = SnapshotStore::snapshotsDirectory() + "/" + chosen.idText() + ".json";
    std::filesystem::copy_file(path, path + ".new");
    std::filesystem::rename(path + ".new", path);

    child<QToolButton>(view, "savedToggle")->click();
    QToolButton* remove = view.findChild<QWidget*>("savedList")->findChild<QToolButton*>("deleteSnapshot");
    ASSERT_NE(remove, nullptr);  // the first row: the newest, the chosen one
    remove->click();
    waitUntilIdle(app.snapshots());
    ASSERT_TRUE(app.flashMessage());
    EXPECT_TRUE(app.flashMessage()->startsWith("Couldn't move the snapshot to the Trash: "));
    ASSERT_EQ(app.snapshots().snapshots().size(), 2u);
    EXPECT_EQ(view.baseSnapshotID(), chosen.id);
    EXPECT_EQ(child<QComboBox>(view, "comparePicker")->currentIndex(), 0);
    EXPECT_EQ(view.diffs(), before);
    EXPECT_EQ(text(view, "changedCount"), "2 changed items");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SnapshotsViewTest, TheDeleteQuestionDefaultsToCancel) {
    const ScanSnapshot only = store({{"/a", 1}});
    SnapshotsView view(app);
    view.show();
    child<QToolButton>(view, "savedToggle")->click();
    QToolButton* remove = view.findChild<QWidget*>("savedList")->findChild<QToolButton*>("deleteSnapshot");
    ASSERT_NE(remove, nullptr);
    // The real question: Return takes its default, which must be Cancel.
    QString defaultText, destructiveText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::DestructiveRole) destructiveText = b->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    remove->click();
    EXPECT_EQ(defaultText, QMessageBox(QMessageBox::NoIcon, {}, {}, QMessageBox::Cancel).button(QMessageBox::Cancel)->text());
    EXPECT_EQ(destructiveText, "Move to Trash");
    EXPECT_FALSE(app.snapshots().isSnapshotBusy());
    ASSERT_EQ(app.snapshots().snapshots().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(SnapshotStore::snapshotsDirectory() + "/" + only.idText() + ".json"));
}

TEST_F(SnapshotsViewTest, TheSavedListToggleReadsAfterEveryThemeChange) {
    // The toggle carries its own style sheet; a style sheet fixes the palette it was polished
    // with, so a theme chosen later must still reach its text.
    store({{"/a", 1}});
    const QPalette saved = QApplication::palette();
    for (const auto& [from, to] : {std::pair<AppTheme, AppTheme> {AppTheme::dark, AppTheme::light}, {AppTheme::light, AppTheme::dark}}) {
        SCOPED_TRACE(to.rawValue().toStdString());
        QApplication::setPalette(Appearance::palette(from, AccentChoice::blue));
        SnapshotsView view(app);
        view.resize(700, 500);
        view.show();
        QToolButton* toggle = child<QToolButton>(view, "savedToggle");
        ASSERT_TRUE(toggle->isVisible());
        QApplication::setPalette(Appearance::palette(to, AccentChoice::blue));
        QCoreApplication::processEvents();
        const QColor window = QApplication::palette().color(QPalette::Window);
        const QImage image = view.grab().toImage();
        const QRect box(toggle->mapTo(&view, QPoint(0, 0)), toggle->size());
        // The strongest ink inside the button against the screen behind it.
        double ink = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) ink = std::max(ink, lumaDistance(image.pixelColor(x, y), window));
        EXPECT_GE(ink, 0.45) << "text " << toggle->palette().color(QPalette::ButtonText).name().toStdString() << " on "
                             << window.name().toStdString();
    }
    QApplication::setPalette(saved);
}

TEST_F(SnapshotsViewTest, ThePickerNamesFolderAndSizeAndIsNeverBlank) {
    data.writeFile("big", std::string(70000, 'b'));
    scan();
    const ScanSnapshot projects = store({{"/a", 70000}}, "/work/Projects", 10);
    const ScanSnapshot music = store({{"/b", 70000}}, "/data/Music", 5);
    SnapshotsView view(app);
    view.show();
    auto* picker = child<QComboBox>(view, "comparePicker");
    // Without a choice the picker says what it is for rather than showing nothing.
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_FALSE(picker->placeholderText().isEmpty());
    ASSERT_EQ(picker->count(), 2);
    const QString size = QString::fromStdString(ByteFormatter::string(5000));
    EXPECT_EQ(picker->itemText(0), QString::fromStdString(projects.formattedDate()) + QStringLiteral(" \u2014 Projects, ") + size);
    EXPECT_EQ(picker->itemText(1), QString::fromStdString(music.formattedDate()) + QStringLiteral(" \u2014 Music, ") + size);

    // A listed snapshot carries no entries: choosing it reads them for the comparison.
    ASSERT_FALSE(app.snapshots().snapshots()[0].itemsRead);
    view.chooseSnapshot(projects.id);
    EXPECT_EQ(view.diffs().size(), 2u);  // its /a gone, today's /big new
    EXPECT_TRUE(app.snapshots().snapshots()[0].items.empty());
}

TEST_F(SnapshotsViewTest, SizesFollowTheBasisTheScanIsShownIn) {
    // A home of sparse files: 8.2 GB by length, 0.55 GB on the disk. A snapshot saved before the
    // size on disk was recorded has its logical size whatever the basis.
    store({}, "/home/a", 10, 8'200'000'000, 550'000'000);
    store({}, "/home/b", 5, 3'000'000);
    SnapshotsView view(app);
    view.show();
    auto* picker = child<QComboBox>(view, "comparePicker");
    auto* toggle = child<QToolButton>(view, "savedToggle");
    toggle->click();
    const std::pair<SizeMode, std::vector<int64_t>> cases[] = {{SizeMode::disk, {550'000'000, 3'000'000}},
                                                                {SizeMode::logical, {8'200'000'000, 3'000'000}},
                                                                {SizeMode::disk, {550'000'000, 3'000'000}}};
    for (const auto& [mode, sizes] : cases) {
        SCOPED_TRACE(mode.rawValue().toStdString());
        app.setSizeMode(mode);
        ASSERT_EQ(picker->count(), 2);
        const std::vector<QString> folders = {QStringLiteral("a"), QStringLiteral("b")};
        std::vector<QString> rowSizes;
        for (TextLabel* label : child(view, "savedList")->findChildren<TextLabel*>("savedSize"))
            if (label->isVisible()) rowSizes.push_back(label->text());
        ASSERT_EQ(rowSizes.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const QString size = QString::fromStdString(ByteFormatter::string(sizes[i]));
            EXPECT_TRUE(picker->itemText(int(i)).endsWith(QStringLiteral(" \u2014 ") + folders[i] + QStringLiteral(", ") + size))
                << picker->itemText(int(i)).toStdString();
            EXPECT_EQ(rowSizes[i], size);
        }
    }
}
