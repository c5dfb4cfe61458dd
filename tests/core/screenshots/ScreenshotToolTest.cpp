#include "core/screenshots/ScreenshotTool.h"
#include "platform/FileSystem.h"
#include "platform/ImageLoader.h"
#include "platform/TextRecognizer.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
    return names;
}

// The candidate as a scan lists it, with the identity of the file there now.
ScreenshotCandidate listed(const std::string& path, const std::string& proposal) {
    struct stat st {}, folder {};
    const FileIdentity identity = ::lstat(path.c_str(), &st) == 0 ? FileIdentity::of(st) : FileIdentity {};
    const std::string parent = path.substr(0, path.rfind('/'));
    const FileIdentity folderIdentity = ::stat(parent.c_str(), &folder) == 0 ? FileIdentity::of(folder) : FileIdentity {};
    return {path, proposal, 4, identity, folderIdentity};
}

// A change made between a scan and what follows it, in a folder holding "shots" and "elsewhere".
struct Swap {
    const char* what;
    std::function<void(const TempDir&)> swap;
    const char* expected;  // the reason a rename gives, or the end of a proposal; empty: none
};

// "shots" moved to "shots-moved", and a link to `target` (in the same folder) in its place.
void swapShotsForLinkTo(const TempDir& d, const char* target) {
    ASSERT_EQ(::rename((d / "shots").c_str(), (d / "shots-moved").c_str()), 0);
    ASSERT_EQ(::symlink((d / target).c_str(), (d / "shots").c_str()), 0);
}

// The application that painting text needs, for the tests of the real recogniser.
struct GuiApp {
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QGuiApplication app {argc, argv};
};

// A white picture with dark lines of text, as a screenshot of a document would look.
void writeTextImage(const std::string& path, const std::vector<QString>& lines, bool dark = false) {
    QImage image(QSize(1280, 800), QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 32) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setPen(dark ? QColor(235, 235, 235) : QColor(Qt::black));
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    int y = 80;
    for (const QString& line : lines) {
        painter.drawText(60, y, line);
        y += 60;
    }
    painter.end();
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

}  // namespace

TEST(ScreenshotToolTest, ScreenshotNames) {
    const std::pair<const char*, bool> cases[] = {
        {"Screenshot 2024-03-05 at 10.11.12.png", true},
        {"Screen Shot 2019-01-01 at 9.00.00 AM.png", true},
        {"Bildschirmfoto 2023-02-02 um 08.00.00.png", true},
        {"Captura de Tela 2022-01-01.png", true},
        {"Screen Recording 2024-01-01 at 10.00.00.mov", true},
        {"Capture d'\u00e9cran.png", true},
        {"MyScreenshotTool.PNG", true},
        {"Screenshot from 2024-03-05 10-11-12.png", true},
        {"Screenshot_20240305_101112.png", true},
        {"screencapture-1.png", true},
        {"A screen recording.png", false},  // must begin with it
        {"Capture.png", false},              // "capture " with its blank
        {"holiday.png", false},
        {"screenshot.png.txt", true},  // the extension is filtered on its own
    };
    for (const auto& [name, matches] : cases) EXPECT_EQ(ScreenshotTool::matchesScreenshotName(name), matches) << name;

    EXPECT_TRUE(ScreenshotTool::alreadyRenamed("Screenshot \u2013 Budget.png"));
    EXPECT_FALSE(ScreenshotTool::alreadyRenamed("Screenshot - Budget.png"));
    EXPECT_FALSE(ScreenshotTool::alreadyRenamed("Screenshot.x \u2013 y"));  // only the stem counts
    EXPECT_EQ(ScreenshotTool::imageExtensions(),
              (std::set<std::string, std::less<>> {"png", "jpg", "jpeg", "heic", "heif", "tiff", "gif"}));
}

TEST(ScreenshotToolTest, LineScoreSteps) {
    const std::pair<const char*, int> cases[] = {
        {"  ab ", -50},                             // fewer than 4 characters once trimmed
        {"e\u0301e\u0301e\u0301", -50},             // three characters of two code points each
        {"12345 678", -90},                         // no letter
        {"\u2166 \u2167 \u2168 \u2169", -95},       // roman numerals: letters with a numeric value
        {"https://example.org docs", -80},
        {"www.example.org", -80},
        {"FILE://x y", -80},
        {"10:42 Quarterly revenue", -75},
        {"\u0661\u0662:\u0663\u0664 Arabic digits", -75},
        {"Budget", -30},                            // one real word
        {"Cancel Save Done", -85},                  // chrome only
        {"(Cancel) Save, Done!", -85},
        {"Quarterly revenue", 41},                  // two words: 8 + 8 + 25
        {"Quarterly revenue summary", 49},
        {"Internationalization matters", 43},       // 13 or more characters: +2
        {"Open Quarterly revenue", 31},             // a chrome word costs 10
        {"Budget 2024 plan", 41},                   // a letterless word is skipped
        {"one two three four five six", 48},        // 6 to 10 real words: no bonus
        {"a b c d e f g h i j k", 48},              // 11 real words: minus 40
        {"a b c d e f g h i j 1 2 3 4 5 6 7", 65},  // 17 words: minus 15
        {"r\u00e9sum\u00e9 \u00fcberblick", 41},
    };
    for (const auto& [line, score] : cases) EXPECT_EQ(ScreenshotTool::lineScore(line), score) << line;
}

TEST(ScreenshotToolTest, BestSlugTitleCaseAndSanitize) {
    EXPECT_EQ(ScreenshotTool::bestSlug({"10:42", "Budget", "quarterly revenue summary", "http://x.org"}),
              std::optional<std::string>("Quarterly Revenue Summary"));
    // Equal scores: the earlier line wins; a higher score wins over order.
    EXPECT_EQ(ScreenshotTool::bestSlug({"alpha beta", "gamma delta"}), std::optional<std::string>("Alpha Beta"));
    EXPECT_EQ(ScreenshotTool::bestSlug({"alpha beta", "gamma delta epsilon"}),
              std::optional<std::string>("Gamma Delta Epsilon"));
    EXPECT_EQ(ScreenshotTool::bestSlug({"Cancel Save Done", "Budget", "12:00"}), std::nullopt);
    EXPECT_EQ(ScreenshotTool::bestSlug({}), std::nullopt);

    const std::pair<const char*, const char*> titles[] = {
        {"hello, world!", "Hello World"},
        {"iPhone setup", "IPhone Setup"},         // only the first letter changes
        {"macOS  and\tLinux", "MacOS And Linux"},  // runs of whitespace collapse
        {"3rd quarter", "3rd Quarter"},
        {"\u00e9t\u00e9 stra\u00dfe", "\u00c9t\u00e9 Stra\u00dfe"},
        {"... done", " Done"},                     // a word trimmed to nothing stays as an empty word
    };
    for (const auto& [in, out] : titles) EXPECT_EQ(ScreenshotTool::titleCase(in), out) << in;

    const std::string sixtyOne = std::string(59, 'a') + " b";
    const std::pair<std::string, std::string> sanitized[] = {
        {"  a   b  ", "a b"},
        {"Q1/Q2: Plan*?", "Q1-Q2- Plan"},
        {"a\\b\"c<d>e|f", "a-b-c-d-e-f"},
        {sixtyOne, std::string(59, 'a')},                        // cut at 60 leaves a trailing blank
        {std::string(59, 'a') + "/b", std::string(59, 'a')},     // ... or a trailing "-"
        {std::string(70, 'x'), std::string(60, 'x')},               // one word: cut within it
        {"Quarterly revenue summary for the second half of the financial year",
         "Quarterly revenue summary for the second half of the"},  // cut after the last whole word
        {std::string(55, 'a') + " bcde fg", std::string(55, 'a') + " bcde"},  // a word ending at 60 stays
        {std::string(55, 'a') + " bcdefg", std::string(55, 'a')},
        {"..-Title-..", "Title"},
        {std::string(58, 'a') + "e\u0301e\u0301e\u0301", std::string(58, 'a') + "e\u0301e\u0301"},  // characters, not bytes
    };
    for (const auto& [in, out] : sanitized) EXPECT_EQ(ScreenshotTool::sanitize(in, 60), out) << in;
    EXPECT_EQ(ScreenshotTool::bestSlug({std::string(40, 'w') + " " + std::string(40, 'v')}), "W" + std::string(39, 'w'));
}

TEST(ScreenshotToolTest, CaptureDateAndProposal) {
    TempDir dir;
    const std::string odd = dir.writeFile("Screenshot 2024-13-45 at 10.00.png", "x");
    const std::string none = dir.writeFile("Screenshot.PNG", "x");
    struct statx sx {};
    const bool hasBirth = ::statx(AT_FDCWD, odd.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME);
    const std::optional<QDate> born =
        hasBirth ? std::optional<QDate>(QDateTime::fromSecsSinceEpoch(sx.stx_btime.tv_sec).date()) : std::nullopt;

    EXPECT_EQ(ScreenshotTool::captureDate(dir / "Screenshot 2024-03-05 at 10.11.12.png"), QDate(2024, 3, 5));
    EXPECT_EQ(ScreenshotTool::captureDate(dir / "x 2023-02-28 2024-01-01.png"), QDate(2023, 2, 28));
    EXPECT_EQ(ScreenshotTool::captureDate(dir / "\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0665.png"), QDate(2024, 3, 5));
    EXPECT_EQ(ScreenshotTool::captureDate(odd), born);   // not a real date: the file's birth
    EXPECT_EQ(ScreenshotTool::captureDate(none), born);
    EXPECT_EQ(ScreenshotTool::captureDate(dir / "missing.png"), std::nullopt);

    // The names the Linux screenshot tools give: the compact form counts when it is a real date
    // and time standing alone among digits; else the file's own date stands in.
    const std::pair<const char*, std::optional<QDate>> named[] = {
        {"Screenshot from 2026-12-14 09-30-00.png", QDate(2026, 12, 14)},  // GNOME
        {"Screenshot_20261214_093000.png", QDate(2026, 12, 14)},           // KDE
        {"Screenshot_20261214-093000.png", QDate(2026, 12, 14)},
        {"2026-12-14_09-30.png", QDate(2026, 12, 14)},                     // Flameshot
        {"Screenshot 2024-13-45 20261214_093000.png", QDate(2026, 12, 14)},
        {"Screenshot_20261399_256199.png", born},
        {"Screenshot_20261214_253000.png", born},  // no 25th hour
        {"Screenshot_20260229_093000.png", born},  // no 29 February in 2026
        {"Screenshot_120261214_093000.png", born},
        {"Screenshot_20261214_0930001.png", born},
        {"Screenshot_20261214093000.png", born},
    };
    for (const auto& [name, date] : named) {
        const std::string path = dir.writeFile(name, "x");
        EXPECT_EQ(ScreenshotTool::captureDate(path), date) << name;
    }

    const std::vector<std::string> lines {"9:41", "Quarterly revenue summary", "Cancel"};
    EXPECT_EQ(ScreenshotTool::proposeName(dir / "Screenshot_20261214_093000.png", lines),
              "2026-12-14_Quarterly_Revenue_Summary.png");
    EXPECT_EQ(ScreenshotTool::proposeName(dir / "Screenshot 2024-03-05 at 10.11.12.png", lines),
              "2024-03-05_Quarterly_Revenue_Summary.png");
    EXPECT_EQ(ScreenshotTool::proposeName(dir / "Screenshot 2024-03-05 at 10.11.12.png", {"Budget"}),
              "Screenshot 2024-03-05 at 10.11.12.png");
    EXPECT_EQ(ScreenshotTool::proposeName(dir / "Screenshot 2024-03-05.JPeg", {"Plan A/B: draft"}),
              "2024-03-05_Plan_A-B_Draft.JPeg");
    const std::string dated = born ? born->toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "_" : "";
    EXPECT_EQ(ScreenshotTool::proposeName(none, lines), dated + "Quarterly_Revenue_Summary.PNG");
}

// Renames never replace anything: " 2", " 3", … past every taken name, a dangling link included.
TEST(ScreenshotToolTest, RenameTakesTheFirstFreeName) {
    TempDir dir;
    const std::string proposal = "2024-03-05_Quarterly_Revenue_Summary.png";
    dir.writeFile(proposal, "first");
    ASSERT_EQ(::symlink("nowhere", (dir / "2024-03-05_Quarterly_Revenue_Summary 2.png").c_str()), 0);
    dir.writeFile("2024-03-05_Quarterly_Revenue_Summary 3.png", "third");
    const std::string shot = dir.writeFile("Screenshot 2024-03-05 at 10.11.12.png", "shot");

    EXPECT_FALSE(ScreenshotTool::rename(listed(shot, "Screenshot 2024-03-05 at 10.11.12.png")).renamed);
    EXPECT_FALSE(ScreenshotTool::rename(listed(dir / "missing.png", "x.png")).renamed);
    ASSERT_TRUE(ScreenshotTool::rename(listed(shot, proposal)).renamed);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {proposal, "2024-03-05_Quarterly_Revenue_Summary 2.png",
                                                      "2024-03-05_Quarterly_Revenue_Summary 3.png",
                                                      "2024-03-05_Quarterly_Revenue_Summary 4.png"}));
    std::string content;
    ASSERT_TRUE(FileSystem::readRegularFile(dir / proposal, 100, content));
    EXPECT_EQ(content, "first");
    ASSERT_TRUE(FileSystem::readRegularFile(dir / "2024-03-05_Quarterly_Revenue_Summary 4.png", 100, content));
    EXPECT_EQ(content, "shot");

    // A name that is not UTF-8 moves as the bytes it is.
    const std::string raw = dir.writeFile("Screenshot \xff\xfe.png", "raw");
    ASSERT_TRUE(ScreenshotTool::rename(listed(raw, "2024-01-01_Title.png")).renamed);
    ASSERT_TRUE(FileSystem::readRegularFile(dir / "2024-01-01_Title.png", 100, content));
    EXPECT_EQ(content, "raw");
    EXPECT_FALSE(ScreenshotTool::rename(listed(dir / "2024-01-01_Title.png", "../escape.png")).renamed);
}

// Only the file that was listed is renamed: one put in its place since, or one gone, is not.
TEST(ScreenshotToolTest, RenameActsOnlyOnTheFileListed) {
    TempDir dir;
    const std::string shot = dir.writeFile("Screenshot 1.png", "listed");
    const ScreenshotCandidate replaced = listed(shot, "Title.png");
    const ScreenshotCandidate gone = listed(dir.writeFile("Screenshot 2.png", "gone"), "Other.png");
    const std::string other = dir.writeFile("other", "new");
    ASSERT_EQ(::rename(other.c_str(), shot.c_str()), 0);
    ASSERT_EQ(::unlink(gone.path.c_str()), 0);
    dir.writeFile("Screenshot 3.png", "never listed");

    EXPECT_FALSE(ScreenshotTool::rename(replaced).renamed);
    EXPECT_FALSE(ScreenshotTool::rename(gone).renamed);
    EXPECT_FALSE(ScreenshotTool::rename({dir / "Screenshot 3.png", "Third.png", 12, {}, {}}).renamed);  // no identity recorded
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"Screenshot 1.png", "Screenshot 3.png"}));
    EXPECT_TRUE(ScreenshotTool::rename(listed(shot, "Title.png")).renamed);
}

// The folder listed, swapped for a link to another folder before the rename, is not renamed in,
// even where the same file stands there too (a hard link): nothing outside the listed folder moves.
TEST(ScreenshotToolTest, RenameActsOnlyInTheFolderListed) {
    TempDir dir;
    const std::string shot = dir.writeFile("shots/Screenshot 1.png", "listed");
    const ScreenshotCandidate candidate = listed(shot, "Title.png");
    dir.makeDir("elsewhere");
    ASSERT_EQ(::link(shot.c_str(), (dir / "elsewhere/Screenshot 1.png").c_str()), 0);
    ASSERT_EQ(::rename((dir / "shots").c_str(), (dir / "shots-moved").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "shots").c_str()), 0);

    EXPECT_FALSE(ScreenshotTool::rename(candidate).renamed);
    EXPECT_EQ(namesIn(dir.path() + "/elsewhere"), (std::set<std::string> {"Screenshot 1.png"}));
    EXPECT_EQ(namesIn(dir.path() + "/shots-moved"), (std::set<std::string> {"Screenshot 1.png"}));
}

// The file or its folder swapped for a link between the scan and the rename: nothing is renamed
// through the link, what it leads to keeps its name, and the outcome says why. A link that leads
// back to the very folder listed (as the folder the user chose may be) renames the file listed.
TEST(ScreenshotToolTest, ARenameNeverGoesThroughALinkPutInItsPlace) {
    auto must = [](int rc) { ASSERT_EQ(rc, 0); };
    const Swap cases[] = {
        {"the file swapped for a link to itself moved away",
         [&](const TempDir& d) {
             must(::rename((d / "shots/Screenshot 1.png").c_str(), (d / "elsewhere/listed.png").c_str()));
             must(::symlink((d / "elsewhere/listed.png").c_str(), (d / "shots/Screenshot 1.png").c_str()));
         },
         "it is no longer the file that was listed"},
        {"the file swapped for a link to another file",
         [&](const TempDir& d) {
             must(::unlink((d / "shots/Screenshot 1.png").c_str()));
             must(::symlink((d / "elsewhere/Screenshot 1.png").c_str(), (d / "shots/Screenshot 1.png").c_str()));
         },
         "it is no longer the file that was listed"},
        {"the folder swapped for a link to another folder holding a file of that name",
         [](const TempDir& d) { swapShotsForLinkTo(d, "elsewhere"); }, "its folder is no longer the one that was listed"},
        {"the folder swapped for a link to itself moved away", [](const TempDir& d) { swapShotsForLinkTo(d, "shots-moved"); }, ""},
    };
    for (const Swap& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ScreenshotCandidate candidate = listed(dir.writeFile("shots/Screenshot 1.png", "listed"), "Title.png");
        dir.writeFile("elsewhere/Screenshot 1.png", "another");
        c.swap(dir);
        const ScreenshotTool::RenameOutcome outcome = ScreenshotTool::rename(candidate);
        EXPECT_EQ(outcome.renamed, *c.expected == 0);
        EXPECT_EQ(outcome.reason, c.expected);
        const std::set<std::string> elsewhere = namesIn(dir / "elsewhere");
        EXPECT_FALSE(elsewhere.count("Title.png"));
        EXPECT_TRUE(elsewhere.count("Screenshot 1.png"));
        if (*c.expected == 0) {
            EXPECT_EQ(namesIn(dir / "shots-moved"), (std::set<std::string> {"Title.png"}));
        }
    }
}

// A file that keeps its name says why: in the system's words where the system refused.
TEST(ScreenshotToolTest, ARenameThatFailsSaysWhy) {
    TempDir dir;
    const std::string shot = dir.writeFile("shots/Screenshot 1.png", "listed");
    const ScreenshotCandidate gone = listed(dir.writeFile("shots/Screenshot 2.png", "gone"), "Gone.png");
    ASSERT_EQ(::unlink(gone.path.c_str()), 0);
    const ScreenshotCandidate replaced = listed(dir.writeFile("shots/Screenshot 3.png", "listed"), "Replaced.png");
    const std::string other = dir.writeFile("other", "new");
    ASSERT_EQ(::rename(other.c_str(), replaced.path.c_str()), 0);
    const ScreenshotCandidate moved = listed(dir.writeFile("away/Screenshot 4.png", "listed"), "Away.png");
    ASSERT_EQ(::rename((dir / "away").c_str(), (dir / "away-before").c_str()), 0);
    dir.writeFile("away/Screenshot 4.png", "another folder's");

    const std::pair<ScreenshotCandidate, std::string> cases[] = {
        {listed(shot, "Screenshot 1.png"), "it already has that name"},
        {listed(shot, "../escape.png"), "the proposed name is no file name"},
        {listed(shot, std::string(300, 'x') + ".png"), "File name too long"},
        {gone, "No such file or directory"},
        {replaced, "it is no longer the file that was listed"},
        {moved, "its folder is no longer the one that was listed"},
    };
    for (const auto& [candidate, reason] : cases) {
        SCOPED_TRACE(candidate.proposedName.substr(0, 40));
        const ScreenshotTool::RenameOutcome outcome = ScreenshotTool::rename(candidate);
        EXPECT_FALSE(outcome.renamed);
        EXPECT_EQ(outcome.reason, reason);
    }
    EXPECT_EQ(namesIn(dir.path() + "/shots"), (std::set<std::string> {"Screenshot 1.png", "Screenshot 3.png"}));
    const ScreenshotTool::RenameOutcome done = ScreenshotTool::rename(listed(shot, "Title.png"));
    EXPECT_TRUE(done.renamed);
    EXPECT_EQ(done.reason, "");
}

// Only screenshots directly in the folder, in listing order; pipes, links and folders named like
// images are never opened or waited on, and give no proposal.
TEST(ScreenshotToolTest, ScanFiltersAndNeverBlocks) {
    TempDir dir;
    dir.writeFile("Screenshot not an image.png", "garbage");
    dir.writeFile(".Screenshot hidden.png", "x");
    dir.writeFile("holiday.png", "x");
    dir.writeFile("Screenshot \u2013 Budget.png", "x");
    dir.writeFile("Screenshot text.txt", "x");
    dir.writeFile("sub/Screenshot deep.png", "x");
    dir.makeDir("Screenshot folder.png");
    ASSERT_EQ(::mkfifo((dir / "Screenshot pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "Screenshot link.png").c_str()), 0);

    const auto candidates = ScreenshotTool::scan(dir.path());
    std::set<std::string> found;
    for (const auto& c : candidates) {
        found.insert(std::string(c.fileName()));
        EXPECT_FALSE(c.hasProposal()) << c.path;
    }
    EXPECT_EQ(found, (std::set<std::string> {"Screenshot not an image.png", "Screenshot folder.png", "Screenshot pipe.png",
                                             "Screenshot link.png"}));
    for (const auto& c : candidates)
        if (c.fileName() == "Screenshot not an image.png") {
            EXPECT_EQ(c.sizeBytes, 7);
            EXPECT_EQ(c.identity, listed(c.path, {}).identity);
        }
    EXPECT_TRUE(ScreenshotTool::ocrLines(dir / "Screenshot pipe.png").empty());
    EXPECT_TRUE(ScreenshotTool::scan(dir / "missing").empty());
}

// The folder chosen may be a link to a folder: its screenshots are listed under the chosen name.
// One that cannot be read says why, rather than passing for a folder without screenshots.
TEST(ScreenshotToolTest, AChosenFolderThatIsALinkOrCannotBeRead) {
    TempDir dir;
    dir.writeFile("real/Screenshot 1.png", "x");
    const std::string link = dir / "shots";
    ASSERT_EQ(::symlink((dir / "real").c_str(), link.c_str()), 0);
    std::string failure;
    const auto candidates = ScreenshotTool::scan(link, {}, &failure);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].path, link + "/Screenshot 1.png");
    EXPECT_EQ(failure, "");

    kestrova::test::Unreadable unreadable(dir / "real");
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();
    for (const std::string& folder : {dir / "missing", dir / "real", link}) {
        SCOPED_TRACE(folder);
        failure.clear();
        EXPECT_TRUE(ScreenshotTool::scan(folder, {}, &failure).empty());
        const std::string prefix = "This folder could not be read: " + folder + ": ";
        EXPECT_TRUE(failure.starts_with(prefix) && failure.size() > prefix.size()) << failure;
    }
}

// A cancel asked while a file is read or recognised ends the scan within that file, which gives
// no candidate.
TEST(ScreenshotToolTest, ACancelStopsTheScanWithinAFile) {
    TempDir dir;
    QImage shot(64, 64, QImage::Format_Grayscale8);
    shot.fill(255);
    ASSERT_TRUE(shot.save(QString::fromStdString(dir / "Screenshot 2024-03-05 at 10.11.12.png"), "PNG"));
    EXPECT_EQ(ScreenshotTool::scan(dir.path(), [] { return false; }).size(), 1u);
    int asked = 0;
    EXPECT_TRUE(ScreenshotTool::scan(dir.path(), [&] { return ++asked > 1; }).empty());
}

// The real recogniser on rendered pages, light and dark: the title line becomes the proposal.
TEST(ScreenshotToolTest, RecognisesTheTitleOfARenderedPage) {
    if (!TextRecognizer::modelAvailable())
        GTEST_SKIP() << "no eng.traineddata in " << TextRecognizer::dataFolder();
    const GuiApp gui;
    TempDir dir;
    const std::vector<QString> page {QStringLiteral("9:41"), QStringLiteral("Quarterly revenue summary"), QStringLiteral("Cancel")};
    writeTextImage(dir / "Screenshot 2024-03-05 at 10.11.12.png", page);
    writeTextImage(dir / "Screenshot dark 2024-03-06.png", page, true);
    const auto candidates = ScreenshotTool::scan(dir.path());
    ASSERT_EQ(candidates.size(), 2u);
    // Recognition stops at the first word after a cancel.
    TextRecognizer recognizer;
    const QImage grey = ImageLoader::loadGrey(dir / "Screenshot 2024-03-05 at 10.11.12.png");
    int asked = 0;
    EXPECT_TRUE(recognizer.lines(grey, [&] { return ++asked > 1; }).empty());
    EXPECT_LE(asked, 3);
    EXPECT_FALSE(recognizer.lines(grey).empty());
    const std::string suffix = "_Quarterly_Revenue_Summary.png";
    for (const auto& c : candidates) {
        const std::string& proposal = c.proposedName;
        EXPECT_TRUE(proposal.size() > suffix.size() && proposal.compare(proposal.size() - suffix.size(), suffix.size(), suffix) == 0)
            << proposal;
    }
}

// What the scan reads is the file it listed, in the folder it listed: the folder swapped for a
// link to another holding a screenshot of the same name once the listing is done, or the file
// replaced by another, is never read for it.
TEST(ScreenshotToolTest, TheScanReadsOnlyTheFilesItListed) {
    if (!TextRecognizer::modelAvailable())
        GTEST_SKIP() << "no eng.traineddata in " << TextRecognizer::dataFolder();
    const GuiApp gui;
    const Swap cases[] = {
        {"the folder swapped for a link to another", [](const TempDir& d) { swapShotsForLinkTo(d, "elsewhere"); },
         "Quarterly_Revenue_Summary.png"},
        {"the file replaced by another",
         [](const TempDir& d) {
             ASSERT_EQ(::rename((d / "elsewhere/Screenshot 1.png").c_str(), (d / "shots/Screenshot 1.png").c_str()), 0);
         },
         ""},
    };
    for (const Swap& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.makeDir("shots");
        dir.makeDir("elsewhere");
        writeTextImage(dir / "shots/Screenshot 1.png", {QStringLiteral("Quarterly revenue summary")});
        writeTextImage(dir / "elsewhere/Screenshot 1.png", {QStringLiteral("Packing list for Lisbon")});
        // Asked first once the listing is done, before the first file is read.
        bool swapped = false;
        const auto candidates = ScreenshotTool::scan(dir / "shots", [&] {
            if (!swapped) c.swap(dir);
            swapped = true;
            return false;
        });
        ASSERT_EQ(candidates.size(), 1u);
        const std::string& proposal = candidates[0].proposedName;
        const std::string end = c.expected;
        if (end.empty()) {
            EXPECT_FALSE(candidates[0].hasProposal()) << proposal;
        } else {
            EXPECT_TRUE(proposal.size() >= end.size() && proposal.compare(proposal.size() - end.size(), end.size(), end) == 0) << proposal;
        }
    }
}

namespace {

// Screenshots of real programs under a window manager (made by fixtures/make-fixtures.sh).
struct RealScreenshot {
    const char* file;
    // Texts that must stand in one recognised line each: the window's title bar where it reads,
    // and the line a person would call the page's title.
    std::vector<std::string> lines;
    // What the naming rules make of the page.
    const char* proposal;
};

const RealScreenshot kScreenshots[] = {
    // A light terminal on a dark desktop: read as gibberish while dark pages were inverted whole.
    {"Screenshot from 2026-12-03 10-15-42.png",
     {"User Commands", "cp - copy files and directories", "Copy SOURCE to DEST, or multiple SOURCE(s) to DIRECTORY."},
     "2026-12-03_Cp_[OPTION]_-t_DIRECTORY_SOURCE.png"},
    // A dark terminal with a dark title bar on a light desktop.
    {"Screenshot from 2026-12-03 10-21-07.png",
     {"man tar", "GNU TAR Manual", "tar - an archiving utility"},
     "2026-12-03_Tar_{--catenate---concatenate}_[OPTIONS]_ARCHIVE_ARCHIVE.png"},
    // A light editor on a light desktop: its heading is the title.
    {"Screenshot from 2026-12-04 09-02-33.png", {"Mousepad", "Packing list for Lisbon", "Camera and spare battery"},
     "2026-12-04_Packing_List_For_Lisbon.png"},
    // A dark-theme editor at double scale on a dark desktop.
    {"Screenshot from 2026-12-04 09-05-10.png",
     {"/Documents/meeting-notes.md - Mousepad", "# Garden committee meeting notes", "- Carla keeps shed key"},
     "2026-12-04_#_Garden_Committee_Meeting_Notes.png"},
    // Both polarities on one page: a light terminal beside a dark editor. Their lines stand side by
    // side and must come out apart, each read.
    {"Screenshot from 2026-12-05 14-30-00.png",
     {"Rename SOURCE to DEST, or move SOURCE(s) to DIRECTORY.", "Packing list for Lisbon", "do not prompt before overwriting",
      "Passport and tickets"},
     "2026-12-05_Do_Not_Prompt_Before_Overwriting.png"},
};

bool holdsLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace

TEST(RealScreenshotsTest, WindowsOfEitherPolarityAreReadAndNamed) {
    if (!TextRecognizer::modelAvailable())
        GTEST_SKIP() << "no eng.traineddata in " << TextRecognizer::dataFolder();
    TextRecognizer recognizer;
    ASSERT_TRUE(recognizer.ready());
    for (const RealScreenshot& shot : kScreenshots) {
        SCOPED_TRACE(shot.file);
        const std::string path = std::string(KESTROVA_SCREENSHOT_FIXTURES) + "/" + shot.file;
        const std::vector<std::string> lines = ScreenshotTool::ocrLines(path, recognizer);
        std::string all;
        for (const std::string& l : lines) all += "\n  " + l;
        for (const std::string& text : shot.lines) EXPECT_TRUE(holdsLine(lines, text)) << "no line with \"" << text << "\" in:" << all;
        // No line runs from one window into the other.
        EXPECT_FALSE(holdsLine(lines, "overwriting Passport")) << all;
        EXPECT_EQ(ScreenshotTool::proposeName(path, lines), shot.proposal) << all;
    }
}
