/*
 * Tests the breadcrumb bar on a scanned tree 300 folders deep, plus folders named with "&" and
 * "<b>". A deep path must show the root, an ellipsis and as many final levels as the width allows,
 * with one button per shown level. Clicking a segment must focus and select its folder. The host's
 * minimum width must not grow with the path. Names must show verbatim, with no keyboard mnemonics,
 * and tooltips must give the full display path. The fixture scans in SetUp and finds the deepest
 * node by walking the chain one level at a time.
 */
#include "visualisations/BreadcrumbBar.h"

#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/VisualizerHostView.h"
#include "widgets/WidgetTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

constexpr int kDepth = 300;

// A chain of folders a few hundred levels deep, and folders whose names Qt would read as markup.
class BreadcrumbBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string chain = "deep";
        // Gives "deep/level 1/level 2/…/level 300": one path of 301 folders.
        for (int level = 1; level <= kDepth; ++level) chain += "/level " + std::to_string(level);
        data.writeFile(chain + "/data.bin", std::string(100, 'd'));
        data.writeFile("R&D/<b>bold/notes.txt", std::string(50, 'n'));
        // Names Qt would otherwise read as mnemonics ("&") or as rich text ("<b>").
        data.writeFile("R&D/a&&b/x.txt", "x");
        state = std::make_unique<AppState>();
        state->startScan(data.path());
        waitForScan(*state);
        ASSERT_TRUE(state->hasScan());
        root = state->rootNode();
        deepest = child(root, "deep");
        for (int level = 1; level <= kDepth; ++level) deepest = child(deepest, "level " + std::to_string(level));
        ASSERT_NE(deepest, nullptr);
    }

    // The segment buttons on show, left to right.
    static std::vector<QAbstractButton*> shownButtons(const BreadcrumbBar& bar) {
        std::vector<QAbstractButton*> out;
        // findChildren also returns hidden buttons kept by the bar, so only visible ones count;
        // sorting by x gives their order on screen.
        for (QAbstractButton* b : bar.findChildren<QAbstractButton*>())
            if (b->isVisible()) out.push_back(b);
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        return out;
    }

    // What a tooltip shows, as plain text (Qt decides between plain and rich text this way).
    static QString shownToolTip(const QString& tip) {
        // Rich text is rendered through QTextDocument and zero-width spaces (U+200B) are removed,
        // so the result can be compared with the plain display path.
        if (!Qt::mightBeRichText(tip)) return tip;
        QTextDocument doc;
        doc.setHtml(tip);
        return doc.toPlainText().remove(QChar(0x200B));
    }

    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state;
    FileNode* root = nullptr;
    FileNode* deepest = nullptr;
};

TEST_F(BreadcrumbBarTest, ADeepPathShowsTheRootAnEllipsisAndTheLastLevelsThatFit) {
    BreadcrumbBar bar(*state);
    bar.resize(600, 34);
    bar.show();
    state->focus(deepest);
    const QString fullPath = AppState::displayPath(deepest->path());
    size_t narrowCount = 0;
    // The narrow width is checked first, so narrowCount is set before the wider width must show
    // more segments.
    for (int width : {600, 1400}) {
        SCOPED_TRACE(width);
        bar.resize(width, 34);
        settle();
        const std::vector<FileNode*> shown = bar.shownSegments();
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[0], root);
        EXPECT_EQ(shown[1], nullptr);  // the "…" of the levels left out
        EXPECT_EQ(shown.back(), deepest);
        // Index 2 is the first level after the ellipsis, so the parent chain is checked from index
        // 3 on.
        for (size_t i = 3; i < shown.size(); ++i) EXPECT_EQ(shown[i]->parent(), shown[i - 1]);
        EXPECT_TRUE(bar.findChild<QLabel*>("breadcrumbEllipsis")->isVisible());

        // One widget per shown level, never one per level of the path; all inside the bar and
        // clear of the size text.
        const auto buttons = shownButtons(bar);
        // The ellipsis is a label, not a button, so the buttons are one fewer than the shown
        // segments.
        EXPECT_EQ(buttons.size(), shown.size() - 1);
        // 300 levels still give fewer than 60 button widgets.
        EXPECT_LT(bar.findChildren<QAbstractButton*>().size(), 60);
        const QRect sizeText = bar.findChild<QLabel*>("breadcrumbSize")->geometry();
        for (QAbstractButton* b : buttons) {
            EXPECT_TRUE(bar.rect().contains(b->geometry()));
            EXPECT_LT(b->geometry().right(), sizeText.left());
        }
        EXPECT_EQ(shownToolTip(bar.toolTip()), fullPath);
        if (width == 600) narrowCount = shown.size();
        else EXPECT_GT(shown.size(), narrowCount);
    }

    // A short path shows whole, without "…".
    FileNode* bold = child(child(root, "R&D"), "<b>bold");
    state->focus(bold);
    settle();
    EXPECT_EQ(bar.shownSegments(), (std::vector<FileNode*>{root, bold->parent(), bold}));
    EXPECT_FALSE(bar.findChild<QLabel*>("breadcrumbEllipsis")->isVisible());
}

TEST_F(BreadcrumbBarTest, ClickingASegmentSelectsAndFocusesItsFolder) {
    BreadcrumbBar bar(*state);
    bar.resize(800, 34);
    bar.show();
    state->focus(deepest);
    settle();
    auto buttons = shownButtons(bar);
    ASSERT_GE(buttons.size(), 3u);
    // The second-to-last button is the deepest folder's parent, so clicking it moves both focus
    // and selection up one level.
    QTest::mouseClick(buttons[buttons.size() - 2], Qt::LeftButton);
    EXPECT_EQ(state->focusNode(), deepest->parent());
    EXPECT_EQ(state->selectedNode(), deepest->parent());
    settle();
    // The leftmost button is the root; once the root is focused, the bar shows no segments.
    QTest::mouseClick(shownButtons(bar).front(), Qt::LeftButton);
    EXPECT_EQ(state->focusNode(), root);
    EXPECT_EQ(state->selectedNode(), root);
    EXPECT_TRUE(bar.shownSegments().empty());  // at the root the bar shows only the size
}

TEST_F(BreadcrumbBarTest, TheMinimumWidthOfThePaneDoesNotGrowWithThePath) {
    VisualizerHostView host(*state);
    host.resize(1000, 600);
    host.show();
    settle();
    // Measured at the root, where the path is shortest, so any growth at depth 300 would show.
    const int atRoot = host.minimumSizeHint().width();
    state->focus(deepest);
    settle();
    EXPECT_EQ(host.minimumSizeHint().width(), atRoot);
}

TEST_F(BreadcrumbBarTest, NamesShowVerbatimAndBindNoKeys) {
    VisualizerHostView host(*state);
    host.resize(1200, 600);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    FileNode* rnd = child(root, "R&D");
    struct Case {
        const char* name;
        const char* buttonText;
    };
    // Button text doubles every "&" so that Qt shows it literally and takes it as no mnemonic:
    // "R&D" becomes "R&&D" and "a&&b" becomes "a&&&&b"; "<b>bold" stays as it is because button
    // text is not read as markup.
    const Case cases[] = {{"R&D", "R&&D"}, {"a&&b", "a&&&&b"}, {"<b>bold", "<b>bold"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "R&D" is a child of the root; the other two names are folders inside it.
        FileNode* node = c.name == std::string_view("R&D") ? rnd : child(rnd, c.name);
        ASSERT_NE(node, nullptr);
        state->focus(node);
        settle();
        auto* bar = host.findChild<BreadcrumbBar*>();
        const auto buttons = shownButtons(*bar);
        ASSERT_FALSE(buttons.empty());
        QAbstractButton* last = buttons.back();
        EXPECT_EQ(last->text(), c.buttonText);
        // The accessible name carries the raw folder name, without the doubling.
        EXPECT_EQ(last->accessibleName(), c.name);
        EXPECT_TRUE(QKeySequence::mnemonic(last->text()).isEmpty());
        EXPECT_EQ(shownToolTip(bar->toolTip()), AppState::displayPath(node->path()));
    }

    // Alt+D would have clicked "R&D" (focusing it); it is no key of the bar's.
    state->focus(child(rnd, "<b>bold"));
    settle();
    // If a mnemonic were bound, Alt+D would focus "R&D"; the focus must stay on "<b>bold".
    QTest::keyClick(&host, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(state->focusNode(), child(rnd, "<b>bold"));

    // The inspector's rows show their path verbatim in the tooltip too.
    state->setInspectorVisible(true);
    state->select(rnd);
    settle();
    bool found = false;
    for (QAbstractButton* row : host.findChildren<QAbstractButton*>("largestRow")) {
        if (row->accessibleName() != "<b>bold") continue;
        found = true;
        EXPECT_EQ(shownToolTip(row->toolTip()), AppState::displayPath(child(rnd, "<b>bold")->path()));
    }
    EXPECT_TRUE(found);
}

}  // namespace
