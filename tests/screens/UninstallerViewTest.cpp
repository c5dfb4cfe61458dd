// The Uninstaller screen: its appear rule, rows, the queue bar and the confirmed run.
#include "screens/cleanup/UninstallerView.h"
#include "state/AppState.h"
#include "support/OwnCalls.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"
#include "widgets/ActionButton.h"
#include "widgets/TextLabel.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

// Writes a 2048-byte AppImage and a 100-byte cache file under home, and limits the application
// folders to apps/Apps, so the only app to list is Notes.
class UninstallerViewTest : public ::testing::Test {
protected:
    UninstallerViewTest() {
        apps.writeFile("Apps/Notes.AppImage", std::string(2048, 'n'));
        home.root().writeFile("home/.cache/Notes/data", std::string(100, 'c'));
        app.uninstaller().setApplicationFolders({apps / "Apps"});
    }

    void build() {
        window.resize(820, 560);
        auto* layout = new QVBoxLayout(&window);
        view = new UninstallerView(app);
        layout->addWidget(view);
        // Records each question as "title | message" along with its details, and answers with
        // answer, which is false at first, so the first click cancels.
        view->setConfirm([this](const QString& title, const QString& message, const QString& details) {
            asked << title + QStringLiteral(" | ") + message;
            askedDetails = details;
            return answer;
        });
        window.show();
    }

    // Loops while the flag is set, waiting up to 20 seconds for each change signal. A new spy each
    // pass counts only signals after the check. A failed ASSERT returns from this helper, not from
    // the test.
    template <typename Signal>
    void waitWhile(bool (UninstallerState::*flag)() const, Signal changed) {
        while ((app.uninstaller().*flag)()) {
            QSignalSpy spy(&app.uninstaller(), changed);
            ASSERT_TRUE(spy.wait(20000));
        }
    }

    // Unlike the other test file, this looks up any QWidget by name, not just shown children.
    bool shows(const char* name) const {
        auto* widget = view->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(view);
    }
    QString text(const char* name) const {
        auto* label = view->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    ActionButton* button(const char* name) const { return view->findChild<ActionButton*>(name); }

    test::ScopedHome home;
    test::TempDir apps;
    AppState app;
    QWidget window;
    UninstallerView* view = nullptr;
    QStringList asked;
    QString askedDetails;
    bool answer = false;
};

// Builds a queue entry whose bundle path is "/Apps/<id>.app"; a cache component is added only when
// extra is non-zero. None of these paths exist on disk.
UninstallableApp record(const char* id, int64_t bundleBytes, int64_t extra = 0) {
    FoundItem bundle;
    bundle.top = "/Apps";
    bundle.relative = std::string(id) + ".app";
    UninstallableApp a{id, id, bundle.path(), {bundle}, bundleBytes, {}};
    if (extra) a.components.push_back(UninstallComponent{std::string("/h/.cache/") + id, extra, "Caches", {}});
    return a;
}

}  // namespace

TEST_F(UninstallerViewTest, FirstShowingListsQueuesAndRunsAfterConfirmation) {
    build();
    // Building the view alone starts the listing, since loading is already true right after build.
    ASSERT_TRUE(app.uninstaller().isUninstallerLoading());
    EXPECT_TRUE(shows("loadingRow"));
    EXPECT_TRUE(shows("emptyLoadingRow"));
    EXPECT_FALSE(shows("refreshButton"));
    EXPECT_FALSE(shows("scanAppsButton"));
    waitWhile(&UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    ASSERT_EQ(view->rows().size(), 1u);
    // The count label does not change form for one: it reads "1 apps".
    EXPECT_EQ(text("appCount"), QStringLiteral("1 apps"));
    EXPECT_TRUE(shows("refreshButton"));
    EXPECT_FALSE(shows("queueBar"));
    EXPECT_FALSE(shows("queuedSummary"));

    UninstallAppRow* row = view->rows()[0];
    row->queueButton()->click();
    EXPECT_EQ(row->queueButton()->text(), QStringLiteral("Queued"));
    EXPECT_TRUE(shows("queueBar"));
    EXPECT_EQ(button("uninstallButton")->text(), QStringLiteral("Uninstall 1 app to Trash"));

    // Cancel changes nothing; the question lists every path that would move.
    button("uninstallButton")->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Move 1 app and their data to Trash? | ")));
    // The details list one path per line; a component is followed by its kind in parentheses.
    EXPECT_EQ(askedDetails, QString::fromStdString(apps / "Apps/Notes.AppImage") + QLatin1Char('\n') +
                                QString::fromStdString(home.home() + "/.cache/Notes") + QStringLiteral("  (Caches)"));
    EXPECT_EQ(app.uninstaller().uninstallQueue().size(), 1u);

    answer = true;
    button("uninstallButton")->click();
    // A confirmed run empties the queue at once, before the uninstall finishes.
    EXPECT_TRUE(app.uninstaller().uninstallQueue().empty());
    EXPECT_TRUE(shows("progressBlock"));
    EXPECT_EQ(text("statusText"), QStringLiteral("Preparing uninstall…"));
    EXPECT_FALSE(shows("queueBar"));
    EXPECT_FALSE(shows("refreshButton"));
    EXPECT_FALSE(shows("resultText"));
    waitWhile(&UninstallerState::isUninstalling, &UninstallerState::isUninstallingChanged);
    EXPECT_FALSE(shows("progressBlock"));
    EXPECT_TRUE(shows("resultText"));
    EXPECT_EQ(text("resultText"), QStringLiteral("Uninstalled 1 app."));
    EXPECT_EQ(view->findChild<TextLabel*>("resultText")->tone(), TextLabel::Tone::primary);
    EXPECT_FALSE(fs::exists(apps / "Apps/Notes.AppImage"));
    EXPECT_FALSE(fs::exists(home.home() + "/.cache/Notes"));
    EXPECT_EQ(view->rows().size(), 1u);  // the screen does not list again by itself
}

// An application folder that cannot be read is said to be so, never shown as nothing installed.
TEST_F(UninstallerViewTest, AnUnreadableApplicationFolderIsSaidSo) {
    // Held in an optional so the lock can be dropped partway through the test; the test is skipped
    // when the lock has no effect.
    std::optional<test::Unreadable> locked(std::in_place, apps / "Apps");
    if (!locked->effective()) GTEST_SKIP() << locked->reason();
    build();
    EXPECT_FALSE(shows("unreadableText"));
    waitWhile(&UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    EXPECT_TRUE(view->rows().empty());
    EXPECT_TRUE(shows("emptyState"));
    ASSERT_TRUE(shows("unreadableText"));
    const QString prefix = QStringLiteral("This folder could not be read: ") + QString::fromStdString(apps / "Apps") + QStringLiteral(": ");
    // Requires the prefix plus a non-empty reason after it.
    EXPECT_TRUE(text("unreadableText").startsWith(prefix) && text("unreadableText").size() > prefix.size())
        << text("unreadableText").toStdString();
    EXPECT_EQ(view->findChild<TextLabel*>("unreadableText")->tone(), TextLabel::Tone::failure);

    // Readable again, the next listing finds the application and no failure.
    locked.reset();
    // Refreshing hides the failure text as soon as the new listing starts.
    app.uninstaller().refreshInstalledApps();
    EXPECT_FALSE(shows("unreadableText"));
    waitWhile(&UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    EXPECT_EQ(view->rows().size(), 1u);
    EXPECT_FALSE(shows("unreadableText"));
}

TEST_F(UninstallerViewTest, QueueTextsAndClearing) {
    build();
    waitWhile(&UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    // "one" is 1073741824 bytes (1 GiB). "two" is 2147483648 - 524288 bytes of bundle plus 524288
    // bytes of extras, which is 2 GiB, so the total is 3 GiB, shown as "3.0 GB".
    app.uninstaller().toggleUninstall(record("one", 1073741824));
    app.uninstaller().toggleUninstall(record("two", 2147483648 - 524288, 524288));
    EXPECT_EQ(text("queuedSummary"), QStringLiteral("2 queued · 3.0 GB"));
    EXPECT_EQ(view->confirmationMessage(), QStringLiteral("3.0 GB will be recoverable from the Trash."));
    EXPECT_EQ(view->confirmationTitle(), QStringLiteral("Move 2 apps and their data to Trash?"));
    EXPECT_EQ(button("uninstallButton")->text(), QStringLiteral("Uninstall 2 apps to Trash"));
    button("clearQueueButton")->click();
    EXPECT_TRUE(app.uninstaller().uninstallQueue().empty());
    EXPECT_FALSE(shows("queueBar"));
    EXPECT_FALSE(shows("queuedSummary"));
}

TEST_F(UninstallerViewTest, RowExtrasTotalAndReveal) {
    std::vector<std::string> revealed;
    // 1024 + 524288 = 525312 bytes, which is 513.0 KB; the extras alone are 524288 bytes, or 512.0
    // KB. Reveal passes the bundle path and queues nothing.
    UninstallAppRow with(app, record("with", 1024, 524288), [&](const std::string& p) { revealed.push_back(p); });
    EXPECT_EQ(with.findChild<QLabel*>("extras")->text(), QStringLiteral("+ 512.0 KB extras"));
    EXPECT_EQ(with.findChild<QLabel*>("total")->text(), QStringLiteral("513.0 KB"));
    with.revealButton()->click();
    EXPECT_EQ(revealed, (std::vector<std::string>{"/Apps/with.app"}));
    EXPECT_TRUE(app.uninstaller().uninstallQueue().empty());
    EXPECT_EQ(with.revealButton()->toolTip(), QStringLiteral("Reveal app in File Manager"));

    // With no extras there is no extras label at all, and an empty reveal callback is accepted.
    UninstallAppRow without(app, record("without", 2048), {});
    EXPECT_EQ(without.findChild<QLabel*>("extras"), nullptr);
    EXPECT_EQ(without.findChild<QLabel*>("total")->text(), QStringLiteral("2.0 KB"));
}

// An AppImage replaced while the question was open stays, and the screen says so and why.
TEST_F(UninstallerViewTest, ARefusedUninstallSaysWhatStayedAndWhy) {
    build();
    waitWhile(&UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    ASSERT_EQ(view->rows().size(), 1u);
    view->rows()[0]->queueButton()->click();
    view->setConfirm([this](const QString&, const QString&, const QString&) {
        // Written before the listed file goes, so it cannot take over its inode number; the
        // swap is the test's own doing, though made while the screen asks.
        const test::OwnCalls own;
        // The new file is renamed over the listed AppImage, so the path stays the same but names a
        // different file.
        apps.writeFile("Apps/new", "another file");
        fs::rename(apps / "Apps/new", apps / "Apps/Notes.AppImage");
        return true;
    });
    button("uninstallButton")->click();
    waitWhile(&UninstallerState::isUninstalling, &UninstallerState::isUninstallingChanged);
    EXPECT_TRUE(shows("resultText"));
    // Nothing moves: the count is zero, the reason is given, and the app's cache is kept too.
    EXPECT_EQ(text("resultText"), QStringLiteral("Uninstalled 0 apps. Not moved: Notes (it is no longer the item that was "
                                                 "scanned; its data was kept)."));
    EXPECT_EQ(view->findChild<TextLabel*>("resultText")->tone(), TextLabel::Tone::failure);
    EXPECT_TRUE(fs::exists(apps / "Apps/Notes.AppImage"));
    EXPECT_TRUE(fs::exists(home.home() + "/.cache/Notes"));
    // The result stays while the list is made again.
    app.uninstaller().refreshInstalledApps();
    EXPECT_TRUE(shows("resultText"));
}
