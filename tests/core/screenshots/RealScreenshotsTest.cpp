#include "core/screenshots/ScreenshotTool.h"
#include "platform/TextRecognizer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kestrova;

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
