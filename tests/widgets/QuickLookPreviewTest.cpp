#include "widgets/QuickLookPreview.h"

#include "core/scan/DiskScanner.h"
#include "support/AccessGate.h"
#include "support/Files.h"
#include "support/Nodes.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "widgets/WidgetTestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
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

    // Which kind of body the window shows once the item's content has been read.
    static QString body() {
        EXPECT_TRUE(QTest::qWaitFor([] { return !preview().isLoading(); }, 30000));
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

// The window says it is loading at once and shows the picture when the worker has decoded it, so
// a large or hostile file never freezes the window, and a slow one never looks broken meanwhile.
// A PNG whose text chunk claims 1.6 GB past the end of a tiny file is refused by the guarded
// loader, not decoded: it ends in the details a file without a preview shows.
TEST_F(QuickLookPreviewTest, PicturesAreDecodedOffTheGuiThroughTheGuardedLoader) {
    const std::string picture = image("pic.png");
    preview().show(picture);
    QWidget* window = preview().window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shownChild(window, "previewImage"), nullptr);
    EXPECT_EQ(shownChild(window, "previewDetails"), nullptr);
    EXPECT_NE(shownChild(window, "previewLoading"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownChild(window, "previewImage") != nullptr; }, 30000));
    EXPECT_EQ(shownChild(window, "previewLoading"), nullptr);
    EXPECT_TRUE(shownChild<QLabel>(window, "previewSubtitle")->text().contains(QStringLiteral("40 × 30")));

    QFile good(QString::fromStdString(picture));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray bytes = good.readAll();
    const qsizetype iend = bytes.lastIndexOf("IEND") - 4;
    ASSERT_GT(iend, 8);
    bytes.insert(iend, QByteArray::fromHex("600f580d") + "tEXtdate:modify\0002026");
    const std::string hostile = dir.writeFile("chunk-past-end.png", bytes.toStdString());
    QSignalSpy shown(&preview(), &QuickLookPreview::contentShown);
    preview().show(hostile);
    EXPECT_EQ(shownChild(window, "previewImage"), nullptr);
    EXPECT_NE(shownChild(window, "previewLoading"), nullptr);
    EXPECT_TRUE(preview().isLoading());
    ASSERT_TRUE(shown.wait(30000));
    EXPECT_EQ(body(), "details");
    EXPECT_EQ(shownChild(window, "previewLoading"), nullptr);
}

// A photo stored 30 x 40 and turned by its EXIF tag shows landscape, and its header gives the
// size it is shown at.
TEST_F(QuickLookPreviewTest, TheHeaderOfATurnedPhotoGivesTheSizeItIsShownAt) {
    const QByteArray jpeg = portraitJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    const std::string photo = dir.writeFile("turned.jpg", withExifOrientation(jpeg, 6).toStdString());
    preview().show(photo);
    EXPECT_EQ(body(), "image");
    const QString facts = shownChild<QLabel>(preview().window(), "previewSubtitle")->text();
    EXPECT_TRUE(facts.contains(QStringLiteral("40 × 30"))) << facts.toStdString();
}

// A read whose item was replaced, or whose window was closed, is dropped: the reads run one at a
// time in order, so once the newer item's content is shown the stale one has had its turn.
TEST_F(QuickLookPreviewTest, AStaleReadIsDropped) {
    const std::string picture = image("pic.png");
    const std::string text = dir.writeFile("note.txt", "note");
    QSignalSpy shown(&preview(), &QuickLookPreview::contentShown);
    preview().show(picture);
    preview().show(text);
    ASSERT_TRUE(shown.wait());
    settle();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(body(), "text");

    preview().show(picture);
    preview().close();
    EXPECT_FALSE(preview().isLoading());
    preview().show(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }));
    settle();
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(body(), "text");
}

// A preview whose read never answers (a mount whose server stopped serving data) is dropped
// when another item is asked for, and holds up no later preview: a local file shows at once.
TEST_F(QuickLookPreviewTest, AReadThatNeverAnswersHoldsUpNoLaterPreview) {
    const std::string text = dir.writeFile("local/note.txt", "note");
    ReadlessFuseMount mount(dir.makeDir("share"), {{"stuck.txt", 4096}});
    if (!mount.available()) GTEST_SKIP() << mount.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&mount});
    preview().show(mount.path() + "/stuck.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mount.reads() > 0; }, 30000));
    EXPECT_TRUE(preview().isLoading());

    QSignalSpy shown(&preview(), &QuickLookPreview::contentShown);
    preview().show(text);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 30000)) << "the local preview waited on the stuck one";
    EXPECT_EQ(body(), "text");
    EXPECT_EQ(*preview().url(), text);
    EXPECT_FALSE(deadline.passed());
}

// Space on a mount point the scan passed over that does not answer shows it from what the scan
// knows, with no status call; asked for by its path (a search hit), its status call waits, and
// holds up no preview of the files beside it, which live on another mount.
TEST_F(QuickLookPreviewTest, ADeadMountPointHoldsUpNoPreviewBesideIt) {
    const std::string note = dir.writeFile("note.txt", "note");
    SilentFuseMount nas(dir.makeDir("nas"));
    if (!nas.available()) GTEST_SKIP() << nas.reason();
    MountDeadline deadline(std::chrono::seconds(60), {&nas});
    const std::shared_ptr<ScanTree> tree = DiskScanner(0).scan(dir.path());
    const FileNode* mountPoint = child(tree->root(), "nas");
    ASSERT_TRUE(mountPoint && mountPoint->isPassedOverMount());

    QSignalSpy shown(&preview(), &QuickLookPreview::contentShown);
    preview().show(*mountPoint);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 30000)) << "the mount point was asked for its status";
    EXPECT_EQ(body(), "details");
    EXPECT_TRUE(shownChild<QLabel>(preview().window(), "previewFacts")->text().contains("Not scanned"));

    const int waiting = threadsWaitingOnFuse();
    preview().show(nas.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return threadsWaitingOnFuse() > waiting; }, 30000));
    preview().show(note);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }, 30000)) << "the file waited on the mount beside it";
    EXPECT_EQ(body(), "text");
    EXPECT_FALSE(deadline.passed());
}

// A preview dropped while its picture is read stops at its next step, reading nothing more of
// it; the next preview of that folder comes once it has stopped.
TEST_F(QuickLookPreviewTest, ADroppedDecodeStopsAtItsNextStep) {
    QImage noise(1200, 1200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) line[x] = quint32(x * 2654435761u ^ y * 40503u);
    }
    const std::string big = dir / "big.png";
    ASSERT_TRUE(noise.save(QString::fromStdString(big), "PNG"));
    const std::string text = dir.writeFile("note.txt", "note");
    AccessGate gate(big, AccessGate::Access::read);
    if (!gate.available()) GTEST_SKIP() << gate.reason();

    preview().show(big);
    ASSERT_TRUE(gate.waitUntilHeld(std::chrono::seconds(30)));
    QSignalSpy shown(&preview(), &QuickLookPreview::contentShown);
    preview().show(text);
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 30000));
    EXPECT_EQ(body(), "text");
    EXPECT_EQ(gate.accesses(), 1) << "the dropped decode read on";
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

// The window lives as long as the process, so the theme may change while it is open or since it
// was made: every text on it then shows in the new theme's tone, the facts beside the name, the
// details' facts and path, and the note under a cut text alike, and so does the header's rule. Checked on the pixels: the ink of
// each text stands out from the new background on the side of the new text colour.
TEST_F(QuickLookPreviewTest, EveryTextFollowsAThemeSwitchedWhileTheWindowLives) {
    PaletteRestorer restore;
    const auto themed = [](QColor background, QColor text) {
        QPalette p = QApplication::palette();
        for (const auto role : {QPalette::Window, QPalette::Base}) p.setColor(role, background);
        for (const auto role : {QPalette::WindowText, QPalette::Text}) p.setColor(role, text);
        return p;
    };
    const QPalette dark = themed(QColor(30, 30, 32), QColor(236, 236, 240));
    const QPalette light = themed(QColor(246, 246, 248), QColor(24, 24, 26));
    const std::pair<std::string, std::vector<const char*>> items[] = {
        {image("pic.png"), {"previewTitle", "previewSubtitle", "previewRule"}},
        {dir.writeFile("data.bin", std::string("\0\1\2", 3)), {"previewSubtitle", "previewFacts", "previewPath"}},
        {dir.writeFile("long.txt", std::string(300 * 1024, 'x')), {"previewSubtitle", "previewTruncated"}},
    };
    for (const auto& [from, to] : {std::pair {dark, light}, std::pair {light, dark}}) {
        for (const auto& [path, texts] : items) {
            QApplication::setPalette(from);
            settle();
            preview().show(path);
            body();
            QApplication::setPalette(to);
            settle();
            QWidget* window = preview().window();
            const QColor background = to.color(QPalette::Window);
            const bool darkText = to.color(QPalette::WindowText).lightnessF() < background.lightnessF();
            for (const char* name : texts) {
                QWidget* text = shownChild(window, name);
                ASSERT_NE(text, nullptr) << path << " " << name;
                const QImage shot = window->grab(QRect(text->mapTo(window, QPoint()), text->size())).toImage();
                double ink = 0;  // how far the farthest pixel lies from the background, on the text's side
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const QColor pixel = shot.pixelColor(x, y);
                        if ((pixel.lightnessF() < background.lightnessF()) == darkText) ink = std::max(ink, lumaDistance(pixel, background));
                    }
                // The rule under the header is the text colour at a tenth.
                EXPECT_GT(ink, std::string_view(name) == "previewRule" ? 0.04 : 0.3) << path << " " << name << (darkText ? " after dark to light" : " after light to dark");
            }
        }
    }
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

TEST_F(QuickLookPreviewTest, OpensOverTheActiveWindowWhollyOnItsScreen) {
    struct Case {
        const char* what;
        QRect anchor;
        QRect available;
        QRect expected;
    };
    const QSize size(760, 540);
    const Case cases[] = {
        {"centred over its window", {100, 100, 1400, 900}, {0, 0, 1920, 1080}, {420, 280, 760, 540}},
        {"pushed in from the screen's edge", {1500, 700, 400, 300}, {0, 0, 1920, 1080}, {1160, 540, 760, 540}},
        {"on the second screen", {2200, 100, 1000, 800}, {1920, 0, 1600, 1000}, {2320, 230, 760, 540}},
        {"shrunk to a small screen", {0, 0, 600, 400}, {0, 30, 640, 450}, {0, 30, 640, 450}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickLookPreview::placement(c.anchor, c.available, size), c.expected) << c.what;

    // The real window: over the active window, inside the room its screen leaves.
    QWidget anchor;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    anchor.setGeometry(QRect(room.right() - 300, room.bottom() - 200, 280, 180));
    anchor.show();
    QApplication::setActiveWindow(&anchor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&anchor));
    preview().show(dir.writeFile("note.txt", "note"));
    QWidget* window = preview().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->screen(), anchor.screen());
    EXPECT_TRUE(room.contains(window->frameGeometry()));
    // Pushed in from the screen's corner as far as the room needs, and no further.
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.right(), room.right());
    EXPECT_EQ(frame.bottom(), room.bottom());
}

}  // namespace
