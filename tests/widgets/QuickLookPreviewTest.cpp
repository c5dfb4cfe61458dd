#include "widgets/QuickLookPreview.h"

#include "support/TempDir.h"
#include "widgets/WidgetTestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

class QuickLookPreviewTest : public ::testing::Test {
protected:
    void TearDown() override { preview().close(); }

    static QuickLookPreview& preview() { return QuickLookPreview::shared(); }

    // Which kind of body the window shows now.
    static QString body() {
        settle();
        QWidget* window = preview().window();
        if (!window) return "none";
        if (shownChild(window, "previewImage")) return "image";
        if (shownChild(window, "previewText")) return "text";
        if (shownChild(window, "previewDetails")) return "details";
        return "none";
    }

    std::string image(const std::string& name) const {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const std::string path = dir / name;
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    TempDir dir;
};

TEST_F(QuickLookPreviewTest, ShowingAnotherItemWhileOpenHandsItOver) {
    const std::string text = dir.writeFile("readme.md", "# Hello\nworld\n");
    const std::string picture = image("pic.png");

    preview().show(text);
    ASSERT_TRUE(preview().isOpen());
    QWidget* window = preview().window();
    EXPECT_EQ(body(), "text");
    EXPECT_EQ(shownChild<QPlainTextEdit>(window, "previewText")->toPlainText(), "# Hello\nworld\n");

    preview().show(picture);
    EXPECT_TRUE(preview().isOpen());
    EXPECT_EQ(preview().window(), window);
    ASSERT_TRUE(preview().url().has_value());
    EXPECT_EQ(*preview().url(), picture);
    EXPECT_EQ(body(), "image");
    EXPECT_EQ(window->windowTitle(), "pic.png");
}

TEST_F(QuickLookPreviewTest, OnlyRegularFilesAreReadAndOnlyTextShowsAsText) {
    const std::string target = dir.writeFile("target.txt", "plain words");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    dir.writeFile("nul.txt", std::string("ab\0cd", 5));
    dir.writeFile("latin1.txt", "caf\xe9");
    dir.writeFile("empty.txt");
    dir.makeDir("folder");
    image("disguised.txt");  // an image whatever its name says

    const std::pair<const char*, const char*> cases[] = {
        {"target.txt", "text"},   {"link.txt", "details"},  {"pipe.txt", "details"}, {"nul.txt", "details"},
        {"latin1.txt", "details"}, {"empty.txt", "details"}, {"folder", "details"},   {"missing", "details"},
        {"disguised.txt", "image"},
    };
    for (const auto& [name, kind] : cases) {
        preview().show(dir / name);
        EXPECT_EQ(body(), kind) << name;
    }
}

TEST_F(QuickLookPreviewTest, LongTextShowsItsStartWithoutBreakingACharacter) {
    // 256 KiB minus one byte of ASCII, then a three-byte character straddling the limit.
    std::string content(256 * 1024 - 1, 'x');
    content += "\xe2\x82\xac tail";
    const std::string path = dir.writeFile("long.txt", content);
    preview().show(path);
    ASSERT_EQ(body(), "text");
    const QString shown = shownChild<QPlainTextEdit>(preview().window(), "previewText")->toPlainText();
    EXPECT_EQ(shown, QString(256 * 1024 - 1, 'x'));
    EXPECT_NE(shownChild<QLabel>(preview().window(), "previewTruncated"), nullptr);
}

TEST_F(QuickLookPreviewTest, SpaceAndEscapeCloseTheWindowAndKeepTheItem) {
    const std::string path = dir.writeFile("note.txt", "note");
    for (const auto key : {Qt::Key_Space, Qt::Key_Escape}) {
        preview().show(path);
        QWidget* window = preview().window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(target, key);
        EXPECT_FALSE(preview().isOpen()) << key;
        EXPECT_EQ(preview().url(), path);
    }
}

}  // namespace
