/*
 * Tests the main window built over the shared shell fixture's app state. Each test drives the
 * window through its actions, key clicks, signals or the pointer, then checks which screen is
 * current, the app state, and where widgets sit. The helpers find a menu item by menu title and
 * text, cast the content's current screen to a view type, and report how a widget is clipped by
 * its ancestors. Tests that move the pointer hold a PointerKept. Many checks first wait for a
 * scan, an animation or posted events, because screens and layouts change through the event loop.
 */
#include "ShellFixture.h"

#include "shell/AppActions.h"
#include "shell/ContentView.h"
#include "shell/FlashBanner.h"
#include "shell/MainWindow.h"
#include "shell/ScanProgressView.h"
#include "shell/SidebarRow.h"
#include "shell/SidebarView.h"
#include "shell/WelcomeView.h"
#include "visualisations/VisualizerHostView.h"
#include "widgets/ActionButton.h"
#include "widgets/FolderChooser.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/TextLabel.h"
#include "widgets/WidgetTestSupport.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QRegion>
#include <QShortcut>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

using namespace kestrova;
using kestrova::test::lumaDistance;

namespace {

// The pointer goes back where it was when the test ends, for the tests after it.
class PointerKept {
public:
    // Records the global pointer position at construction, before the test moves the cursor.
    PointerKept() : before_(QCursor::pos()) {}
    // Runs at scope exit, including when an ASSERT returns early from the test body, so the
    // pointer is always put back.
    ~PointerKept() { QCursor::setPos(before_); }
    // Copying is deleted so only one object restores the saved position.
    PointerKept(const PointerKept&) = delete;
    PointerKept& operator=(const PointerKept&) = delete;

private:
    // Global cursor position captured at construction.
    QPoint before_;
};

// Adds lookup helpers to the shell fixture; each test owns its MainWindow and reaches the app
// state through the fixture's app.
class MainWindowTest : public test::ShellFixture {
protected:
    // The menu item with the text in the menu with the title, or null.
    QAction* menuItem(MainWindow& window, const QString& menuTitle, const QString& text) {
        // Searches only the items directly inside each top-level menu; nested submenus are not
        // searched.
        for (QAction* top : window.menuBar()->actions()) {
            // Titles are compared with their mnemonic marker, so callers pass "&File", not "File".
            if (top->text() != menuTitle || !top->menu()) continue;
            for (QAction* item : top->menu()->actions())
                if (item->text() == text) return item;
        }
        // Returns null when no menu matches the title or no item matches the text; callers assert
        // on this.
        return nullptr;
    }

    // Yields null whenever the current screen is not a View, so ASSERT_NE against null is how
    // tests check which screen is shown.
    template <typename View>
    View* screen(MainWindow& window) {
        return qobject_cast<View*>(window.content()->currentScreen());
    }

    // Where the widget is not wholly inside the window and every one of its parents, so that
    // part of it is cut off; empty when it is shown in full.
    static std::string cutOff(QWidget* window, QWidget* widget) {
        // Checks run in order: shown at all, tall enough for its minimum size hint, then contained
        // in each ancestor up to the window.
        if (!widget || !widget->isVisible()) return "not shown";
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        // A widget laid out shorter than its minimumSizeHint counts as cut off even when it lies
        // fully inside its parents.
        if (rect.height() < widget->minimumSizeHint().height()) return "squeezed to " + std::to_string(rect.height());
        // Walks up the parents and stops after the window itself: once p is the window, the next
        // step yields null. A label in a panel in the window is checked against the panel, then
        // the window.
        for (QWidget* p = widget->parentWidget(); p; p = p == window ? nullptr : p->parentWidget()) {
            const QRect outer(p->mapTo(window, QPoint(0, 0)), p->size());
            // Uses full containment, so overflowing any side fails; the message reports only the
            // bottom edges.
            if (!outer.contains(rect))
                return "bottom " + std::to_string(rect.bottom()) + " beyond " + p->metaObject()->className() + " " +
                       std::to_string(outer.bottom());
        }
        // An empty string means fully shown; callers compare the result with "".
        return {};
    }
};

TEST_F(MainWindowTest, MenusCarryEveryCommandWithItsShortcut) {
    MainWindow window(*app);
    // One expected menu entry; an empty QKeySequence means the item must carry no shortcut.
    struct Item {
        const char* menu;
        const char* text;
        QKeySequence shortcut;
        // Expected enabled state with no scan running, which is why Cancel Scan is listed as
        // false.
        bool enabledWhenIdle;
    };
    const Item items[] = {
        {"&File", "Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma), true},
        {"&File", "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), true},
        {"Scan", "Scan Folder…", QKeySequence(Qt::CTRL | Qt::Key_O), true},
        {"Scan", "Scan Home Folder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), true},
        {"Scan", "Cancel Scan", QKeySequence(Qt::CTRL | Qt::Key_Period), false},
        {"Search", "Search Everywhere…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space), true},
        {"Search", "Folder Search", QKeySequence(Qt::CTRL | Qt::Key_F), true},
        {"Cleanup", "Stage Selection", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), true},
        {"Cleanup", "Show Staged Items", QKeySequence(), true},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.text);
        QAction* action = menuItem(window, QString::fromUtf8(item.menu), QString::fromUtf8(item.text));
        // A missing item stops the test here; SCOPED_TRACE names which item it was.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), item.shortcut);
        EXPECT_EQ(action->isEnabled(), item.enabledWhenIdle);
    }
    // The menus in their order, and no way to open a second window.
    QStringList titles;
    for (QAction* top : window.menuBar()->actions()) titles << top->text();
    EXPECT_EQ(titles, (QStringList{"&File", "Scan", "Search", "Cleanup"}));
    QStringList fileItems;
    // The first top-level menu is File, as the title check above requires; separators are left out
    // of the compared list.
    for (QAction* a : window.menuBar()->actions().first()->menu()->actions())
        if (!a->isSeparator()) fileItems << a->text();
    EXPECT_EQ(fileItems, (QStringList{"Settings…", "Quit"}));
}

TEST_F(MainWindowTest, CancelScanIsEnabledOnlyWhileScanning) {
    MainWindow window(*app);
    AppActions& actions = window.appActions();
    EXPECT_FALSE(actions.cancelScan()->isEnabled());
    // startScan enables Cancel at once, before the scan finishes.
    app->startScan(data.path());
    EXPECT_TRUE(actions.cancelScan()->isEnabled());
    // Every other command stays usable during a scan; only Cancel Scan changes with it.
    for (QAction* a : {actions.scanFolder(), actions.scanHome(), actions.folderSearch(), actions.stageSelection(),
                       actions.showStaged(), actions.settings(), actions.quit()})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    waitForScan();
    // After the scan ends, Cancel goes back to disabled.
    EXPECT_FALSE(actions.cancelScan()->isEnabled());
}

TEST_F(MainWindowTest, EveryShortcutIsBoundOnceWhateverTheWindowShows) {
    // Two bindings of one key in a window make Qt fire neither, so each screen is checked as
    // it stands in the window.
    MainWindow window(*app);
    // Counts each non-empty key sequence bound in the window by actions, QShortcuts and buttons,
    // keyed by its text form. Two sources with the same key land on one entry with a count of 2.
    auto check = [&](const std::string& where) {
        std::map<QString, int> bindings;
        auto count = [&](const QKeySequence& seq) {
            if (!seq.isEmpty()) ++bindings[seq.toString()];
        };
        QList<QAction*> actions = window.findChildren<QAction*>();
        // Actions added to the window need not be its children, so they are merged in, and
        // contains() keeps one action from being counted twice.
        for (QAction* a : window.actions())
            if (!actions.contains(a)) actions << a;
        for (QAction* a : actions) count(a->shortcut());
        for (QShortcut* s : window.findChildren<QShortcut*>()) count(s->key());
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) count(b->shortcut());
        for (const auto& [seq, n] : bindings) EXPECT_EQ(n, 1) << seq.toStdString() << " on " << where;
    };
    check("welcome");
    // A finished scan is needed so each section shows its post-scan screen, with that screen's
    // bindings, rather than an empty state.
    scanFixture();
    for (AppSection section : AppSection::allCases()) {
        app->setSection(section);
        check(section.rawValue().toStdString());
    }
}

TEST_F(MainWindowTest, CtrlOOnTheWelcomeScreenChoosesAFolderAndShowsProgress) {
    MainWindow window(*app);
    int asked = 0;
    // The chooser is replaced by a lambda that counts calls and returns the fixture folder, so no
    // dialog opens.
    app->setFolderChooser([&]() -> std::optional<std::string> {
        ++asked;
        return data.path();
    });
    window.show();
    // The shortcut only fires in an active window, so activation is awaited before the key click.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_NE(screen<WelcomeView>(window), nullptr);

    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    // The chooser runs once, and the scan and its progress screen begin before waitForScan
    // returns.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(app->isScanning());
    EXPECT_NE(screen<ScanProgressView>(window), nullptr);
    waitForScan();
    // The scanned root is the folder the chooser returned.
    EXPECT_EQ(app->rootNode()->path(), data.path());
}

TEST_F(MainWindowTest, TheFolderChooserIsDrawnInTheApplicationsOwnColours) {
    MainWindow window(*app);
    window.show();
    bool seen = false;
    // The chooser runs its own event loop; it is looked at and dismissed from inside it.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = window.findChild<FolderChooser*>();
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a folder or volume to analyze"));
        // The dialog must take the window's colours for background, fields and text.
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Text})
            EXPECT_EQ(dialog->palette().color(role), window.palette().color(role)) << role;
        EXPECT_LT(dialog->palette().color(QPalette::Window).lightness(), 80);  // the dark theme
        // Clicking Cancel ends the dialog's own event loop, which lets the trigger() below return.
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // trigger() blocks until the dialog closes, so `seen` shows whether the timer callback ran
    // while the dialog was open.
    window.appActions().scanFolder()->trigger();
    EXPECT_TRUE(seen);
    // A cancelled choice starts no scan.
    EXPECT_FALSE(app->isScanning());
    EXPECT_EQ(window.findChild<FolderChooser*>(), nullptr);  // each choice has a dialog of its own
}

TEST_F(MainWindowTest, TheFolderPickedInTheChooserIsScannedAndTheNextChooserOpensThere) {
    MainWindow window(*app);
    window.show();
    std::string opened;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = window.findChild<FolderChooser*>();
        ASSERT_NE(dialog, nullptr);
        dialog->openFolder(data.path());
        // Waits up to 30 seconds for the folder listing to load before searching it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isReading(); }, 30000));
        auto* list = dialog->findChild<QListView*>("folderList");
        // The -1 hit count asks for all exact matches, so the size check also proves the name is
        // listed once.
        const QModelIndexList media = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, "media", -1, Qt::MatchExactly);
        ASSERT_EQ(media.size(), 1);
        list->setCurrentIndex(media.front());
        // Scan Folder scans the selected entry, not the folder the dialog has open.
        dialog->findChild<QPushButton*>("scanButton")->click();
    });
    window.appActions().scanFolder()->trigger();
    EXPECT_TRUE(app->isScanning());
    waitForScan();
    ASSERT_TRUE(app->hasScan());
    // The root is data/media, the selected subfolder, and a finished scan moves the app to
    // Analysis.
    EXPECT_EQ(app->rootNode()->path(), data / "media");
    EXPECT_EQ(app->section(), AppSection::analysis);

    QTimer::singleShot(0, &window, [&] {
        auto* dialog = window.findChild<FolderChooser*>();
        ASSERT_NE(dialog, nullptr);
        // Reads the folder the second chooser opens at. It is expected to be the folder the first
        // chooser showed, not the scanned subfolder.
        opened = dialog->folder();
        // Rejecting ends the dialog loop without starting another scan.
        dialog->reject();
    });
    window.appActions().scanFolder()->trigger();
    EXPECT_EQ(opened, data.path());
}

TEST_F(MainWindowTest, AChooserThatIsCancelledChangesNothing) {
    MainWindow window(*app);
    app->setSection(AppSection::monitor);
    // An empty optional is how a chooser reports that it was cancelled.
    app->setFolderChooser([] { return std::optional<std::string>(); });
    window.appActions().scanFolder()->trigger();
    EXPECT_FALSE(app->isScanning());
    // Neither a scan nor a section change follows a cancelled choice.
    EXPECT_EQ(app->section(), AppSection::monitor);
}

TEST_F(MainWindowTest, ACancelledScanReturnsToTheWelcomeScreenSilently) {
    MainWindow window(*app);
    QWidget* welcome = screen<WelcomeView>(window);
    ASSERT_NE(welcome, nullptr);
    app->startScan(data.path());
    EXPECT_NE(screen<ScanProgressView>(window), nullptr);
    // Watched before the cancel: on a busy machine the change can come while the scan's end is awaited.
    QSignalSpy routed(window.content(), &ContentView::screenChanged);
    // Cancelling goes through the menu command, the same path the user takes.
    window.appActions().cancelScan()->trigger();
    waitForScan();
    // Waits up to 5 seconds only if the screen change has not already been recorded by the spy.
    if (routed.isEmpty()) {
        ASSERT_TRUE(routed.wait(5000));
    }
    EXPECT_NE(screen<WelcomeView>(window), nullptr);
    // A cancel sets no error message, and no error panel is built.
    EXPECT_FALSE(app->errorMessage());
    EXPECT_EQ(window.content()->findChild<QWidget*>("errorState"), nullptr);
}

TEST_F(MainWindowTest, AFailedScanShowsItsMessageUntilTryAgain) {
    MainWindow window(*app);
    // Scanning a plain file fails, which produces the error screen.
    const std::string file = data.writeFile("plain.txt", "x");
    app->startScan(file);
    waitForScan();
    QWidget* panel = window.content()->currentScreen();
    ASSERT_EQ(panel->objectName(), "errorState");
    auto* message = panel->findChild<TextLabel*>("errorMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), *app->errorMessage());
    // The message names the file after the fixed "Not a directory: " prefix.
    EXPECT_EQ(message->text().toStdString(), "Not a directory: " + file);
    EXPECT_EQ(panel->findChild<TextLabel*>("errorTitle")->text(), "Scan failed");

    // The error is the Analysis section's only: other sections never show it.
    app->setSection(AppSection::monitor);
    // Leaving Analysis hides the error; returning restores it, as the lines below rely on.
    EXPECT_NE(window.content()->currentScreen()->objectName(), "errorState");
    app->setSection(AppSection::analysis);

    // A message over several lines is shown as it is.
    app->setErrorMessage(QStringLiteral("first line\nsecond line"));
    // The error panel may be rebuilt on a new message, so the label is looked up again each time.
    message = window.content()->currentScreen()->findChild<TextLabel*>("errorMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "first line\nsecond line");

    // Whatever the message, it wraps within 420 and its whole height is given to it: a path
    // too long for one line breaks where it must, not only at spaces.
    window.show();
    // Each segment is 22 characters, so the path is 5 + 14 × 22 + 3 = 316 characters with no space
    // to break at.
    const QString deep = "/srv/" + QString("very-long-folder-name/").repeated(14) + "end";
    // Cases: the long path after a space, the long path on its own second line, and a short
    // one-line message.
    for (const QString& text : {"Cannot access " + deep, "Not a directory:\n" + deep, QString("Cannot access /")}) {
        SCOPED_TRACE(text.toStdString());
        app->setErrorMessage(text);
        // Processes posted events so the new message is laid out before it is measured.
        QCoreApplication::processEvents();
        message = window.content()->currentScreen()->findChild<TextLabel*>("errorMessage");
        ASSERT_NE(message, nullptr);
        EXPECT_LE(message->width(), 420);
        const QFontMetrics fm(message->font());
        int lines = 0;
        // Expected line count: each paragraph takes ceil(advance / contents width) lines, and at
        // least one when empty. A 900 px paragraph in 400 px gives ceil(2.25) = 3 lines.
        for (const QString& paragraph : text.split('\n'))
            lines += std::max(1, int(std::ceil(fm.horizontalAdvance(paragraph) / double(message->contentsRect().width()))));
        // The label must be tall enough for every wrapped line; a shorter label would clip the
        // message.
        EXPECT_GE(message->contentsRect().height(), lines * fm.lineSpacing());
        EXPECT_EQ(cutOff(&window, message), "");
    }

    auto* retry = window.content()->currentScreen()->findChild<ActionButton*>("tryAgainButton");
    ASSERT_NE(retry, nullptr);
    // Try Again clears the error and returns to Welcome without rescanning.
    retry->click();
    EXPECT_FALSE(app->errorMessage());
    EXPECT_FALSE(app->isScanning());  // it starts no scan
    EXPECT_NE(screen<WelcomeView>(window), nullptr);
}

TEST_F(MainWindowTest, SettingsCommandTogglesAndDirectSectionsKeepTheReturnSection) {
    MainWindow window(*app);
    AppActions& actions = window.appActions();
    app->setSection(AppSection::monitor);
    // From Monitor, Settings opens Settings; the second trigger returns to Monitor and the third
    // opens Settings again.
    actions.settings()->trigger();
    EXPECT_EQ(app->section(), AppSection::settings);
    actions.settings()->trigger();
    EXPECT_EQ(app->section(), AppSection::monitor);
    actions.settings()->trigger();
    EXPECT_EQ(app->section(), AppSection::settings);

    // A section command issued from Settings goes straight to its section.
    actions.folderSearch()->trigger();
    EXPECT_EQ(app->section(), AppSection::search);
    actions.settings()->trigger();
    // Going from Settings straight to Cleanup leaves the remembered return section as Search,
    // where Settings was last opened from.
    actions.showStaged()->trigger();
    EXPECT_EQ(app->section(), AppSection::cleanup);
    EXPECT_EQ(app->sectionBeforeSettings(), AppSection::search);
}

TEST_F(MainWindowTest, BannerShowsAtTheFootKeepsItsPlaceForANewMessageAndLeavesOnClick) {
    MainWindow window(*app);
    window.show();
    const PointerKept pointer;
    QCursor::setPos(window.mapToGlobal(QPoint(-50, -50)));  // off the window: nothing holds the banner back
    ASSERT_EQ(window.banner(), nullptr);
    // The group may not exist before the first flash, which is why finishAnimation also handles
    // null.
    auto* animation = window.findChild<QParallelAnimationGroup*>("bannerAnimation");
    // Waits up to 30 seconds for a running show or hide animation to finish, then lets layout
    // settle.
    auto finishAnimation = [&] {
        if (animation && animation->state() == QAbstractAnimation::Running) {
            QSignalSpy done(animation, &QAbstractAnimation::finished);
            ASSERT_TRUE(done.wait(30000));
        }
        test::settle();
    };
    app->flash(QStringLiteral("Moved 3 items to the Trash."));
    FlashBanner* banner = window.banner();
    ASSERT_NE(banner, nullptr);
    // Looked up again after the flash, since the first lookup may have found nothing.
    animation = window.findChild<QParallelAnimationGroup*>("bannerAnimation");
    ASSERT_NE(animation, nullptr);
    finishAnimation();
    EXPECT_TRUE(banner->isVisible());
    // The banner's centre must be within 1 px of the central widget's centre.
    EXPECT_NEAR(banner->mapTo(&window, QPoint()).x() + banner->width() / 2.0,
                window.centralWidget()->mapTo(&window, QPoint()).x() + window.centralWidget()->width() / 2.0, 1.0);

    EXPECT_FALSE(banner->isFailure());
    // A failure takes the failure mark in the same banner, and the next success gives it back.
    app->flashFailure(QStringLiteral("No file manager could show x."));
    // A new message reuses the visible banner instead of building another one.
    EXPECT_EQ(window.banner(), banner);
    EXPECT_TRUE(banner->isFailure());
    app->flash(QStringLiteral("Done."));
    EXPECT_EQ(window.banner(), banner);
    EXPECT_FALSE(banner->isFailure());
    EXPECT_TRUE(window.bannerShown());
    // Replacing the text while shown runs no new animation.
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);

    QSignalSpy cleared(app.get(), &AppState::flashMessageChanged);
    // A click clears the message and the shown flag at once; the banner is hidden only after the
    // animation ends.
    banner->click();
    EXPECT_FALSE(app->flashMessage());
    EXPECT_FALSE(window.bannerShown());
    finishAnimation();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(MainWindowTest, ABannerOfAnyLengthCoversNothingAtTheFootOfTheWindow) {
    MainWindow window(*app);
    // A fixed window size keeps the toolbar, footer and banner positions the same from run to run.
    window.resize(1280, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const PointerKept pointer;
    QCursor::setPos(window.mapToGlobal(QPoint(-50, -50)));  // off the window: nothing holds the banner back
    // Maps a widget's rect into window coordinates so rects in different parents can be compared.
    auto rectIn = [&](const QWidget* w) { return QRect(w->mapTo(&window, QPoint()), w->size()); };
    QWidget* toolbar = window.findChild<QWidget*>("toolbar");
    QWidget* footer = window.findChild<QWidget*>("sizeBasisPicker");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(footer, nullptr);
    // Repeating this sentence three times gives a failure long enough to wrap past two lines.
    const QString sentence = QStringLiteral("Couldn't move /home/user/projects/an-old-checkout/build/generated/bundle.js "
                                            "to the Trash: the folder is no longer there. ");
    const struct {
        const char* what;
        QString text;
        bool failure;
    } messages[] = {
        {"a confirmation", QStringLiteral("Moved 3 items to the Trash."), false},
        {"a three-line failure", sentence + sentence + sentence, true},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.what);
        if (m.failure) app->flashFailure(m.text);
        else app->flash(m.text);
        test::settle();
        FlashBanner* banner = window.banner();
        ASSERT_NE(banner, nullptr);
        ASSERT_TRUE(banner->isVisible());
        if (m.failure) {  // more than two lines
            const TextLabel* message = banner->findChild<TextLabel*>("message");
            EXPECT_GT(message->height(), 2 * QFontMetrics(message->font()).lineSpacing());
        }
        const QRect shown = rectIn(banner);
        // The banner may overlap neither the toolbar nor the size picker at the foot.
        EXPECT_FALSE(shown.intersects(rectIn(toolbar)));
        EXPECT_FALSE(shown.intersects(rectIn(footer)));
        // The banner sits below the splitter and ends inside the central widget, so it takes its
        // own room rather than covering content.
        EXPECT_LE(rectIn(window.content()->splitter()).bottom(), shown.top());
        EXPECT_LE(shown.bottom(), window.centralWidget()->mapTo(&window, QPoint()).y() + window.centralWidget()->height());
    }
    // Clears the message left by the last case.
    app->dismissFlash();
}

// A banner comes and goes without moving what the pointer is on, and covers no control. Over a
// duplicate group's button it opens its row at the foot of the window and closes it again with
// the button where it was; over the size picker, which stands on the window's foot, the banner
// waits until the pointer is off it, and its emptied row closes only then.
TEST_F(MainWindowTest, ABannerNeverMovesTheControlUnderThePointer) {
    const PointerKept pointer;
    // Three folders each hold files a, b and c of 8192 bytes filled with their own letter, so each
    // name forms one duplicate group of three copies: three groups, as checked below.
    for (const char* folder : {"one", "two", "three"})
        for (const char* name : {"a", "b", "c"}) data.writeFile(std::string("copies/") + folder + "/" + name, std::string(8192, name[0]));
    MainWindow window(*app);
    window.resize(1280, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    scanFixture();
    // Duplicate groups are read only after the duplicate search reports that it has stopped.
    test::waitUntil(app->duplicates(), &DuplicatesState::duplicateSearchIsRunning,
                    &DuplicatesState::duplicateSearchIsRunningChanged);
    ASSERT_EQ(app->duplicates().duplicateGroups().size(), 3u);
    QWidget* slot = window.content()->bannerSlot();
    // Global coordinates, because the cursor is positioned in global coordinates.
    auto place = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint()), w->size()); };
    auto bannerClosed = [&] {
        if (auto* animation = window.findChild<QParallelAnimationGroup*>("bannerAnimation")) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return animation->state() != QAbstractAnimation::Running; }, 30000));
        }
        test::settle();
    };
    // Every control the banner's row overlaps is the banner or inside it.
    auto coveredControls = [&] {
        QStringList covered;
        const QRect banner = place(window.banner());
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (!w->isVisible() || w == window.banner() || window.banner()->isAncestorOf(w)) continue;
            // Only buttons, combo boxes and segmented controls count as controls here.
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QComboBox*>(w) && !w->inherits("kestrova::SegmentedControl"))
                continue;
            // visibleRegion leaves out parts hidden by other widgets, so only what is actually
            // visible is tested against the banner.
            const QRegion shown = w->visibleRegion().translated(w->mapToGlobal(QPoint()));
            if (shown.intersects(banner)) covered << w->objectName();
        }
        return covered;
    };
    struct Case {
        const char* what;
        AppSection section;
        std::function<QWidget*()> target;
        // Whether the banner row opens while the pointer is still on the target.
        bool opensAtOnce;
    } cases[] = {
        {"a duplicate group's button", AppSection::duplicates,
         [&]() -> QWidget* {
             QList<QWidget*> shown;
             for (QWidget* b : window.findChildren<QWidget*>("keepLatestButton"))
                 if (b->isVisible()) shown << b;
             // Takes the second visible Keep Latest button; fewer than two yields null and fails
             // the ASSERT below.
             return shown.size() >= 2 ? shown[1] : nullptr;
         },
         true},
        {"the size picker on the window's foot", AppSection::analysis,
         [&] { return window.findChild<QWidget*>("sizeBasisPicker"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->setSection(c.section);
        test::settle();
        QWidget* target = c.target();
        ASSERT_NE(target, nullptr);
        const QRect before = place(target);
        QCursor::setPos(before.center());
        app->flash(QStringLiteral("Kept \"a\" — staged 2 duplicate copies for Trash."));
        test::settle();
        // Opening the banner must not move the control under the pointer.
        EXPECT_EQ(place(target), before);
        // On a group's button the row opens at once; on the size picker it stays closed while the
        // pointer is there.
        EXPECT_EQ(slot->isVisible(), c.opensAtOnce);
        if (!c.opensAtOnce) {
            // Moving the pointer off the size picker lets the held-back banner appear within 30
            // seconds.
            QCursor::setPos(place(window.findChild<QWidget*>("toolbar")).center());
            EXPECT_TRUE(QTest::qWaitFor([&] { return slot->isVisible(); }, 30000)) << "the banner never came";
        }
        EXPECT_EQ(coveredControls(), QStringList());

        QCursor::setPos(place(target).center());
        // Position with the banner row open, compared again once the banner has closed.
        const QRect shown = place(target);
        app->dismissFlash();
        bannerClosed();
        EXPECT_EQ(place(target), shown);
        // For the size picker the emptied row stays open while the pointer is on it, so the picker
        // does not jump.
        EXPECT_EQ(slot->isVisible(), !c.opensAtOnce);
        if (!c.opensAtOnce) {
            // Once the pointer leaves, the row closes and the picker returns to where it was
            // before the banner.
            QCursor::setPos(place(window.findChild<QWidget*>("toolbar")).center());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !slot->isVisible(); }, 30000)) << "the row never closed";
            test::settle();
            EXPECT_EQ(place(target), before);
        }
    }
}

TEST_F(MainWindowTest, EveryScreenShowsItsKeyPartsAtTheSmallestWindow) {
    MainWindow window(*app);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Resizing to the minimum must land exactly on the minimum size hint.
    window.resize(window.minimumSize());
    EXPECT_EQ(window.size(), window.minimumSizeHint());
    // Below the menu bar and the toolbar the content keeps at least its own minimum.
    QWidget* toolbar = window.findChild<QWidget*>("toolbar");
    // The toolbar is part of the content, so its height is taken off before comparing with the
    // content's minimum.
    EXPECT_GE(window.content()->height() - toolbar->height(), ContentView::minimumContentSize.height());
    EXPECT_GE(window.content()->width(), ContentView::minimumContentSize.width());
    EXPECT_GE(window.content()->splitter()->height(), 600);

    // For each named widget, checks that it is shown, tall enough and not clipped by any ancestor.
    auto check = [&](const char* where, std::initializer_list<const char*> names) {
        QCoreApplication::processEvents();  // new parts are shown and laid out by posted events
        for (const char* name : names) {
            QWidget* widget = window.findChild<QWidget*>(name);
            EXPECT_EQ(cutOff(&window, widget), "") << name << " on " << where;
        }
    };
    // Parts expected on the welcome, analysis and cleanup screens.
    const std::initializer_list<const char*> always = {"fileTypesLegend", "scanFullButton"};
    check("welcome", always);
    check("welcome", {"chooseFolderButton", "sizeBasisPicker"});

    // Setting a message without a scan is enough to show the error screen.
    app->setErrorMessage(QStringLiteral("Cannot access /"));
    check("error", {"tryAgainButton", "sizeBasisPicker"});
    app->setErrorMessage(std::nullopt);

    scanFixture();
    app->setInspectorVisible(true);
    auto* pane = screen<VisualizerHostView>(window);
    ASSERT_NE(pane, nullptr);
    // The visualisation gets a name so findChild can reach it in the check below.
    pane->currentVisualisation()->setObjectName("visualisation");
    check("analysis", always);
    check("analysis", {"visualisation", "inspector", "sizeBasisPicker"});

    // Stages every top-level child so the cleanup screen has entries and a total to show.
    for (FileNode* child : app->rootNode()->children()) app->toggleStaged(child);
    app->setSection(AppSection::cleanup);
    check("cleanup", always);
    check("cleanup", {"stagedList", "totalStaged", "moveToTrashButton"});

    app->setSection(AppSection::settings);
    check("settings", {"doneButton", "settingsScroll"});
}

TEST_F(MainWindowTest, TheFirstWindowFitsTheRoomTheScreenLeaves) {
    MainWindow window(*app);
    const QSize minimum = window.minimumSizeHint();
    // The minimum is above 684 px tall, so the 1366×720 case is raised to it by expandedTo.
    ASSERT_GT(minimum.height(), 684);
    struct Case {
        QSize available;
        QSize expected;
    };
    // Below the largest case each expected size is 95% of the available room, rounded: 1366 × 0.95
    // = 1297.7 → 1298 and 720 × 0.95 = 684.
    const Case cases[] = {
        {{2560, 1400}, MainWindow::defaultSize},  // room to spare
        {{1280, 800}, {1216, 760}},
        {{1366, 720}, {1298, 684}},  // a laptop under a panel: not below what the content needs
        {{1024, 600}, {973, 570}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.available.width()) + "x" + std::to_string(c.available.height()));
        // The expected size is raised to the minimum in each dimension separately, as openingSize
        // must do.
        EXPECT_EQ(MainWindow::openingSize(c.available, minimum), c.expected.expandedTo(minimum));
    }
}

TEST_F(MainWindowTest, ThemeAndAccentApplyToTheWholeApplication) {
    MainWindow window(*app);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);  // dark by default
    // Theme and accent change the application palette, not just this window's palette.
    app->setTheme(AppTheme::light);
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
    app->setAccent(AccentChoice::orange);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), AccentChoice(AccentChoice::orange).color());
    // The application palette outlives this window, so the theme and accent are set back to dark
    // and blue.
    app->setTheme(AppTheme::dark);
    app->setAccent(AccentChoice::blue);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
}

TEST_F(MainWindowTest, EscAndSpaceActWhereverTheFocusIsButLeaveTextFieldsAndButtonsTheirKeys) {
    MainWindow window(*app);
    window.show();
    // Activates the window before each case so the key click reaches it.
    auto activate = [&] {
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    activate();
    scanFixture();
    app->setInspectorVisible(true);
    // Back to the finished scan from a tool through the sidebar's Analysis row.
    app->setSection(AppSection::cleanup);
    window.content()->sidebar()->findChild<SidebarRow*>("toolRow.analysis")->click();
    test::settle();
    auto* host = qobject_cast<VisualizerHostView*>(window.content()->currentScreen());
    ASSERT_NE(host, nullptr);
    // A text field placed in the toolbar checks that Esc and Space still reach editors.
    auto* field = new QLineEdit(window.content()->findChild<QWidget*>("toolbar"));
    field->show();
    FileNode* root = app->rootNode();
    FileNode* docs = nullptr;
    for (FileNode* c : root->children())
        if (c->name() == "docs") docs = c;
    ASSERT_NE(docs, nullptr);

    // zoomsOut: the focus node moves from docs up to the root; previews: the preview opens on
    // docs; stages: docs is staged for Trash.
    struct Case {
        const char* where;
        std::function<QWidget*()> focus;
        Qt::Key key;
        bool zoomsOut;
        bool previews;
        bool stages;
    };
    auto stageButton = [&]() -> QWidget* { return host->inspector()->findChild<QAbstractButton*>("stageButton"); };
    // Esc zooms out except in a text field. Space previews from the pane and sidebar, presses the
    // focused inspector button, and types in a text field.
    const Case cases[] = {
        {"toolbar button", [&] { return window.findChild<QWidget*>("DetailsButton"); }, Qt::Key_Escape, true, false, false},
        {"the pane", [&] { return static_cast<QWidget*>(host); }, Qt::Key_Escape, true, false, false},
        {"text field", [&] { return static_cast<QWidget*>(field); }, Qt::Key_Escape, false, false, false},
        {"the pane", [&] { return static_cast<QWidget*>(host); }, Qt::Key_Space, false, true, false},
        {"sidebar scroll", [&] { return window.findChild<QWidget*>("sidebarScroll"); }, Qt::Key_Space, false, true, false},
        {"inspector button", stageButton, Qt::Key_Space, false, false, true},
        {"text field", [&] { return static_cast<QWidget*>(field); }, Qt::Key_Space, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + (c.key == Qt::Key_Space ? " + Space" : " + Esc"));
        // Each case starts with the preview closed, the window active and docs focused, so the
        // outcomes can be told apart.
        QuickLookPreview::shared().close();
        activate();
        app->focus(docs);
        test::settle();
        QWidget* target = c.focus();
        ASSERT_NE(target, nullptr);
        target->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), target);
        field->clear();
        QTest::keyClick(target, c.key);
        test::settle();
        EXPECT_EQ(app->focusNode(), c.zoomsOut ? root : docs);
        EXPECT_EQ(QuickLookPreview::shared().isOpen(), c.previews);
        if (c.previews) {
            EXPECT_EQ(QuickLookPreview::shared().url(), docs->path());
        }
        EXPECT_EQ(docs->isStagedForTrash(), c.stages);
        // Unstaging resets docs so the next case starts unstaged.
        if (docs->isStagedForTrash()) app->unstage(docs);
        if (target == field) {
            // Space typed in the field leaves a single space; Esc leaves it empty.
            EXPECT_EQ(field->text(), c.key == Qt::Key_Space ? " " : "");
        }
    }
    QuickLookPreview::shared().close();
}

}  // namespace

TEST_F(MainWindowTest, ControlsWithTheirOwnStyleSheetsFollowAThemeChange) {
    // A style sheet fixes the palette its widget was polished with: a control that carries one
    // (and names no colour of its own) must still read on the screen after the theme is switched
    // at run time, either way, on every screen.
    MainWindow window(*app);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    scanFixture();
    for (FileNode* child : app->rootNode()->children()) app->toggleStaged(child);
    // Both switches are tried: dark to light, then light to dark.
    for (const auto& [from, to] : {std::pair<AppTheme, AppTheme> {AppTheme::dark, AppTheme::light}, {AppTheme::light, AppTheme::dark}}) {
        app->setTheme(from);
        // Visits every section under the starting theme so each screen's widgets exist before the
        // switch.
        for (AppSection section : AppSection::allCases()) {
            app->setSection(section);
            QCoreApplication::processEvents();
        }
        app->setTheme(to);
        QCoreApplication::processEvents();
        // Text is compared against the new theme's window colour.
        const QColor screen = QApplication::palette().color(QPalette::Window);
        int checked = 0;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            const QString sheet = w->styleSheet();
            // Only widgets with a style sheet that names no colour are checked.
            if (sheet.isEmpty() || sheet.contains(QLatin1String("color:"))) continue;
            ++checked;
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                EXPECT_GE(lumaDistance(w->palette().color(role), screen), 0.4)
                    << to.rawValue().toStdString() << " " << w->metaObject()->className() << " " << w->objectName().toStdString()
                    << " role " << role;
        }
        // At least six widgets must have been checked, so the loop cannot pass without checking
        // anything.
        EXPECT_GE(checked, 6);
    }
}
