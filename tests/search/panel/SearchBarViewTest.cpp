// The toolbar's search field hands over to the floating panel only on focus the user gives it,
// on Return and on edits, and empties itself without handing over again.
#include "search/panel/GlobalSearch.h"
#include "search/panel/SearchBarView.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include "../QStringPrinter.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

class SearchBarViewTest : public ::testing::Test {
protected:
    SearchBarViewTest() {
        AppState::Options options;
        options.flashMilliseconds = 60'000;
        app = std::make_unique<AppState>(options);
        search.setPanelFactory([this](AppState&, const QString& query, std::function<void()>) {
            queries << query;
            // Shown without taking the keyboard, so the window under test stays active.
            auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
            panel->setAttribute(Qt::WA_ShowWithoutActivating);
            panel->resize(40, 40);
            return panel;
        });
        search.install(*app);
        auto* layout = new QVBoxLayout(&window);
        first = new QPushButton("first", &window);
        layout->addWidget(first);
        bar = new SearchBarView(search, &window);
        layout->addWidget(bar);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    ~SearchBarViewTest() override { search.close(); }

    // Lets the field's deferred reaction to a focus change run (it is posted, never timed).
    void settle() { QCoreApplication::processEvents(); }

    test::ScopedHome home;
    std::unique_ptr<AppState> app;
    GlobalSearch search;
    QWidget window;
    QPushButton* first = nullptr;
    SearchBarView* bar = nullptr;
    QStringList queries;
};

TEST_F(SearchBarViewTest, FocusTheUserGivesOpensThePanelOnce) {
    enum class Give { mouse, shortcut, tabKey };
    for (Give give : {Give::mouse, Give::shortcut, Give::tabKey}) {
        search.close();
        queries.clear();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QSignalSpy opened(&search, &GlobalSearch::panelOpened);
        if (give == Give::mouse) bar->field()->setFocus(Qt::MouseFocusReason);
        else if (give == Give::shortcut) bar->field()->setFocus(Qt::ShortcutFocusReason);
        else QTest::keyClick(first, Qt::Key_Tab);
        ASSERT_TRUE(opened.wait(30000)) << int(give);
        EXPECT_EQ(queries, QStringList{""});
        EXPECT_EQ(bar->field()->text(), "");
    }
}

// Qt moves the focus on by itself, with the Tab reason, when the focused control is hidden (the
// settings page's Done) or disabled (a tool's button while its run is busy): the field is the next
// in the chain, yet nothing opens and it gives the focus up.
TEST_F(SearchBarViewTest, FocusMovedOnByTheWindowOpensNothing) {
    enum class Leave { hidden, disabled };
    for (Leave leave : {Leave::hidden, Leave::disabled}) {
        first->setEnabled(true);
        first->show();
        first->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(first->hasFocus());
        if (leave == Leave::hidden) first->hide();
        else first->setEnabled(false);
        settle();
        settle();
        EXPECT_TRUE(queries.isEmpty()) << int(leave);
        EXPECT_FALSE(bar->field()->hasFocus()) << int(leave);
        EXPECT_EQ(search.panel(), nullptr) << int(leave);
    }
}

TEST_F(SearchBarViewTest, FocusThatComesBackOpensNothingAndIsGivenUp) {
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
        first->setFocus();
        bar->field()->setFocus(reason);
        settle();
        EXPECT_TRUE(queries.isEmpty()) << reason;
        EXPECT_FALSE(bar->field()->hasFocus()) << reason;
    }
    // Losing focus hands nothing over either.
    bar->field()->setFocus(Qt::MouseFocusReason);
    first->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_TRUE(queries.isEmpty());
}

TEST_F(SearchBarViewTest, APasteOpensThePanelWithTheTrimmedTextAndEmptiesTheField) {
    QGuiApplication::clipboard()->setText("  holiday photos  ");
    bar->field()->setFocus(Qt::OtherFocusReason);  // no hand-over for this focus
    QSignalSpy opened(&search, &GlobalSearch::panelOpened);
    QTest::keyClick(bar->field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(queries, QStringList{"holiday photos"});
    EXPECT_EQ(bar->field()->text(), "");
    // With the panel open, more text only brings it forward: its query stays.
    QWidget* panel = search.panel();
    bar->field()->insert("more");
    EXPECT_EQ(bar->field()->text(), "");
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(search.panel(), panel);
    EXPECT_EQ(queries, QStringList{"holiday photos"});
    EXPECT_EQ(opened.count(), 1);
}

}  // namespace
