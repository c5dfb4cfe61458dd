#pragma once

#include "core/screenshots/ScreenshotCandidate.h"

#include <QDate>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class TextRecognizer;

// Finds the screenshots of one folder, reads the text on each, picks the line that looks most
// like a title and proposes a name made of the capture date and that title; renames a file to
// its proposal without ever replacing another file. Keeps no state; every operation may run on
// any thread. Names and paths are raw bytes; text rules work on UTF-8 and count characters as
// the user perceives them (grapheme clusters).
class ScreenshotTool {
public:
    // The lower-case extensions of the images looked at.
    static const std::set<std::string, std::less<>>& imageExtensions();

    // The screenshots directly in `folder` (hidden entries and subfolders skipped) in listing
    // order, each with its proposal, which may equal its name. Recognises one image after
    // another with one recogniser. Stops early once `isCancelled` says so, within the file being
    // read or recognised, with the candidates of the files before it.
    // The folder may be a link to a folder. An unreadable folder gives an empty list and, in
    // `failure` when given, "This folder could not be read: <path>: <reason>".
    static std::vector<ScreenshotCandidate> scan(const std::string& folder,
                                                 const std::function<bool()>& isCancelled = {},
                                                 std::string* failure = nullptr);
    // What came of renaming one file.
    struct RenameOutcome {
        bool renamed = false;
        // Why it was not renamed, in a few words (the system's error text where it gave one);
        // empty when it was renamed.
        std::string reason;
    };
    // Moves the candidate's file, within its folder, to its proposed name or the first free
    // "<stem> N.<ext>" (N from 2), never replacing an existing entry (a dangling link counts).
    // Not renamed when the proposal is the current name or no file name, when the file is gone
    // or is no longer the one listed (its device and inode differ), or when the move fails.
    static RenameOutcome rename(const ScreenshotCandidate& candidate);

    // Whether a file name names a screenshot or screen recording.
    static bool matchesScreenshotName(std::string_view name);
    // Whether a file name already carries a title (" – " in its stem).
    static bool alreadyRenamed(std::string_view name);

    // The text lines on the image at `path`, with a recogniser of its own.
    static std::vector<std::string> ocrLines(const std::string& path);
    // The same with the given recogniser; nothing when the file is no image that decodes.
    static std::vector<std::string> ocrLines(const std::string& path, TextRecognizer& recognizer);

    // How much a line looks like a title; 35 or more qualifies.
    static int lineScore(std::string_view line);
    // The best qualifying line, title-cased and sanitised; of equal scores the earlier wins.
    static std::optional<std::string> bestSlug(const std::vector<std::string>& lines);
    // Upper-cases the first letter of each word (the rest kept), words trimmed of ".,;:!?".
    static std::string titleCase(std::string_view text);
    // Collapses whitespace, turns \ / : * ? " < > | into "-", keeps at most `max` characters,
    // cutting a longer text after its last whole word that fits (within a first word longer than
    // that), and trims ".", " " and "-" from both ends.
    static std::string sanitize(std::string_view text, int max = 60);
    // The date in the file name: the first yyyy-MM-dd when it is a real date, else the first
    // compact yyyyMMdd_HHmmss or yyyyMMdd-HHmmss when its date and time are real; else the
    // file's birth time in local time; else nothing.
    static std::optional<QDate> captureDate(const std::string& path);
    // "<date>_<Title_Words>.<ext>" from the best line, or the current name when none qualifies.
    static std::string proposeName(const std::string& path, const std::vector<std::string>& lines);
};

}  // namespace kestrova
