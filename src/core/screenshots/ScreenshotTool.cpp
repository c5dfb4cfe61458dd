#include "core/screenshots/ScreenshotTool.h"

#include "platform/DirectoryReader.h"
#include "platform/ErrorText.h"
#include "platform/FileSystem.h"
#include "platform/ImageLoader.h"
#include "platform/TextRecognizer.h"
#include "platform/UniqueFd.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unicode/uchar.h>
#include <unistd.h>

namespace kestrova {

namespace {

// Character classes as Unicode defines them: letters are Alphabetic, digits are Nd, numbers
// are characters with a numeric value, whitespace is White_Space.
bool isLetter(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }
bool isNumber(char32_t c) { return u_getNumericValue(UChar32(c)) != U_NO_NUMERIC_VALUE; }
bool isWhite(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }
bool isDigit(char32_t c) { return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER; }

char32_t firstScalar(QStringView s) {
    if (s.isEmpty()) return 0;
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate()) return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

// One user-perceived character; its class is that of its first scalar.
struct Cluster {
    QString text;
    char32_t first;
};

std::vector<Cluster> clustersOf(const QString& s) {
    std::vector<Cluster> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    for (qsizetype pos = finder.toNextBoundary(); pos != -1; pos = finder.toNextBoundary()) {
        if (pos > start) {
            QString text = s.mid(start, pos - start);
            const char32_t first = firstScalar(text);
            out.push_back({std::move(text), first});
        }
        start = pos;
    }
    return out;
}

// The words of a text: runs of non-whitespace characters.
std::vector<QString> wordsOf(const QString& s) {
    std::vector<QString> words;
    QString current;
    for (const Cluster& c : clustersOf(s)) {
        if (isWhite(c.first)) {
            if (!current.isEmpty()) words.push_back(std::exchange(current, QString()));
        } else {
            current += c.text;
        }
    }
    if (!current.isEmpty()) words.push_back(current);
    return words;
}

QString trimWhite(const QString& s) {
    const std::u32string u = s.toStdU32String();
    size_t begin = 0, end = u.size();
    while (begin < end && isWhite(u[begin])) ++begin;
    while (end > begin && isWhite(u[end - 1])) --end;
    return QString::fromStdU32String(u.substr(begin, end - begin));
}

// Removes the given ASCII characters from both ends.
QString trimSet(const QString& s, QLatin1StringView set) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && set.contains(s[begin])) ++begin;
    while (end > begin && set.contains(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

bool hasLetter(const QString& s) {
    for (const Cluster& c : clustersOf(s))
        if (isLetter(c.first)) return true;
    return false;
}

// "^\d{1,2}:\d{2}" on code points.
bool beginsWithTimeOfDay(const QString& t) {
    const std::u32string u = t.toStdU32String();
    auto digitAt = [&](size_t i) { return i < u.size() && isDigit(u[i]); };
    auto colonAt = [&](size_t i) { return i < u.size() && u[i] == U':'; };
    if (!digitAt(0)) return false;
    size_t i = digitAt(1) ? 2 : 1;
    return colonAt(i) && digitAt(i + 1) && digitAt(i + 2);
}

const std::set<std::string, std::less<>>& chromeWords() {
    static const std::set<std::string, std::less<>> words {
        "file",   "edit",  "view",    "go",    "window", "help",     "cancel", "ok",     "done",   "save",   "open",
        "close",  "back",  "next",    "skip",  "later",  "submit",   "retry",  "delete", "sign",   "in",     "out",
        "search", "refresh", "share", "menu",  "settings", "tools",  "more",   "select", "copy",   "paste",  "cut",
        "undo",   "redo",  "print",   "export", "import", "rename",  "move",   "duplicate"};
    return words;
}

QString fromBytes(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toBytes(const QString& s) { return s.toStdString(); }

std::string_view lastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name's stem and extension: "a.b.png" gives "a.b" and "png"; a name without a dot, or
// whose only dot leads it, has no extension.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Where `shape` first fits in `text`: "d" is a digit, "-" a hyphen, "_" an underscore or a
// hyphen. `alone`: no digit may stand right before or after the fit.
std::optional<size_t> findShape(const std::u32string& text, std::string_view shape, bool alone = false) {
    for (size_t i = 0; i + shape.size() <= text.size(); ++i) {
        bool fits = !(alone && i > 0 && isDigit(text[i - 1])) &&
                    !(alone && i + shape.size() < text.size() && isDigit(text[i + shape.size()]));
        for (size_t k = 0; k < shape.size() && fits; ++k) {
            const char32_t c = text[i + k];
            fits = shape[k] == 'd' ? isDigit(c) : shape[k] == '-' ? c == U'-' : (c == U'_' || c == U'-');
        }
        if (fits) return i;
    }
    return std::nullopt;
}

// The number written by `count` digits from `from`.
int digitsAt(const std::u32string& text, size_t from, size_t count) {
    int value = 0;
    for (size_t k = from; k < from + count; ++k) value = value * 10 + u_charDigitValue(UChar32(text[k]));
    return value;
}

std::string folderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace

const std::set<std::string, std::less<>>& ScreenshotTool::imageExtensions() {
    static const std::set<std::string, std::less<>> extensions {"png", "jpg", "jpeg", "heic", "heif", "tiff", "gif"};
    return extensions;
}

bool ScreenshotTool::matchesScreenshotName(std::string_view name) {
    const QString stem = fromBytes(splitExtension(name).first).toLower();
    for (const char* word : {"screenshot", "screen shot", "bildschirmfoto", "captura de tela", "screencapture"})
        if (stem.contains(QLatin1StringView(word))) return true;
    return stem.startsWith(QLatin1StringView("screen recording")) || stem.startsWith(QLatin1StringView("capture "));
}

bool ScreenshotTool::alreadyRenamed(std::string_view name) {
    return splitExtension(name).first.find(" \u2013 ") != std::string_view::npos;
}

std::vector<std::string> ScreenshotTool::ocrLines(const std::string& path) {
    const QImage grey = ImageLoader::loadGrey(path);
    if (grey.isNull()) return {};
    TextRecognizer recognizer;
    return recognizer.lines(grey);
}

std::vector<std::string> ScreenshotTool::ocrLines(const std::string& path, TextRecognizer& recognizer) {
    const QImage grey = ImageLoader::loadGrey(path);
    if (grey.isNull()) return {};
    return recognizer.lines(grey);
}

int ScreenshotTool::lineScore(std::string_view line) {
    const QString t = trimWhite(fromBytes(line));
    const std::vector<Cluster> characters = clustersOf(t);
    if (characters.size() < 4) return -50;
    if (std::none_of(characters.begin(), characters.end(), [](const Cluster& c) { return isLetter(c.first); }))
        return -90;
    if (std::all_of(characters.begin(), characters.end(),
                    [](const Cluster& c) { return isWhite(c.first) || isNumber(c.first); }))
        return -95;
    const QString lower = t.toLower();
    if (lower.contains(QLatin1StringView("://")) || lower.startsWith(QLatin1StringView("file://")) ||
        lower.startsWith(QLatin1StringView("www.")))
        return -80;
    if (beginsWithTimeOfDay(t)) return -75;

    const std::vector<QString> words = wordsOf(t);
    int score = 0;
    int realWords = 0;
    for (const QString& word : words) {
        const QString trimmed = trimSet(word, QLatin1StringView(".,;:!?()"));
        if (trimmed.isEmpty() || !hasLetter(trimmed)) continue;
        if (chromeWords().count(toBytes(trimmed.toLower()))) {
            score -= 10;
            continue;
        }
        ++realWords;
        score += 8;
        if (clustersOf(trimmed).size() >= 13) score += 2;
    }
    if (realWords == 1) return -30;
    if (realWords == 0) return -85;
    if (realWords <= 5) score += 25;
    else if (realWords >= 11) score -= 40;
    if (words.size() >= 17) score -= 15;
    return score;
}

std::optional<std::string> ScreenshotTool::bestSlug(const std::vector<std::string>& lines) {
    std::vector<std::pair<int, const std::string*>> kept;
    for (const std::string& line : lines) {
        const int score = lineScore(line);
        if (score >= 35) kept.emplace_back(score, &line);
    }
    if (kept.empty()) return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return sanitize(titleCase(*kept.front().second), 60);
}

std::string ScreenshotTool::titleCase(std::string_view text) {
    QStringList out;
    for (const QString& word : wordsOf(fromBytes(text))) {
        const QString trimmed = trimSet(word, QLatin1StringView(".,;:!?"));
        const std::vector<Cluster> characters = clustersOf(trimmed);
        if (!characters.empty() && isLetter(characters.front().first))
            out << characters.front().text.toUpper() + trimmed.mid(characters.front().text.size());
        else
            out << trimmed;
    }
    return toBytes(out.join(QLatin1Char(' ')));
}

std::string ScreenshotTool::sanitize(std::string_view text, int max) {
    QStringList words;
    for (const QString& word : wordsOf(fromBytes(text))) words << word;
    QString joined = words.join(QLatin1Char(' '));
    for (QChar& c : joined)
        if (QStringView(u"\\/:*?\"<>|").contains(c)) c = QLatin1Char('-');
    // A title too long is cut after its last whole word that fits; only a first word longer
    // than the limit is cut within.
    const std::vector<Cluster> clusters = clustersOf(joined);
    size_t keep = clusters.size();
    if (max >= 0 && clusters.size() > size_t(max)) {
        keep = size_t(max);
        if (clusters[keep].text != QStringLiteral(" ")) {
            size_t space = keep;
            while (space > 0 && clusters[space - 1].text != QStringLiteral(" ")) --space;
            if (space > 1) keep = space - 1;
        }
    }
    QString cut;
    for (size_t i = 0; i < keep; ++i) cut += clusters[i].text;
    return toBytes(trimSet(cut, QLatin1StringView(". -")));
}

std::optional<QDate> ScreenshotTool::captureDate(const std::string& path) {
    const std::u32string name = fromBytes(lastComponent(path)).toStdU32String();
    // The first "\d{4}-\d{2}-\d{2}" of the name decides; an impossible date is not looked past.
    if (const std::optional<size_t> at = findShape(name, "dddd-dd-dd")) {
        const QDate date(digitsAt(name, *at, 4), digitsAt(name, *at + 5, 2), digitsAt(name, *at + 8, 2));
        if (date.isValid() && date.year() > 0) return date;
    }
    // Else the compact "yyyyMMdd_HHmmss" (or with "-") that Linux screenshot tools write, when
    // it stands alone among digits and both its date and its time are real.
    if (const std::optional<size_t> at = findShape(name, "dddddddd_dddddd", true)) {
        const QDate date(digitsAt(name, *at, 4), digitsAt(name, *at + 4, 2), digitsAt(name, *at + 6, 2));
        const QTime time(digitsAt(name, *at + 9, 2), digitsAt(name, *at + 11, 2), digitsAt(name, *at + 13, 2));
        if (date.isValid() && date.year() > 0 && time.isValid()) return date;
    }
    const std::optional<int64_t> born = FileSystem::birthTime(path);
    if (!born) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*born).date();
}

std::string ScreenshotTool::proposeName(const std::string& path, const std::vector<std::string>& lines) {
    const std::string_view name = lastComponent(path);
    const std::optional<std::string> slug = bestSlug(lines);
    if (!slug) return std::string(name);
    std::string proposal;
    if (const std::optional<QDate> date = captureDate(path)) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d_", date->year(), date->month(), date->day());
        proposal += text;
    }
    // sanitize() has left single spaces between the words.
    std::string title = *slug;
    std::replace(title.begin(), title.end(), ' ', '_');
    proposal += title;
    const std::string_view extension = splitExtension(name).second;
    if (!extension.empty()) {
        proposal += '.';
        proposal += extension;
    }
    return proposal;
}

std::vector<ScreenshotCandidate> ScreenshotTool::scan(const std::string& folder,
                                                      const std::function<bool()>& isCancelled, std::string* failure) {
    auto unreadable = [&](int error) {
        if (failure) *failure = FileSystem::startFolderFailure(folder, error);
        return std::vector<ScreenshotCandidate> {};
    };
    // The folder the user chose may itself be a link (a Downloads folder kept elsewhere).
    DirectoryReader reader(FileSystem::openStartFolder(folder));
    if (!reader.isOpen()) return unreadable(errno);
    struct stat folderStatus {};
    if (::fstat(reader.fd(), &folderStatus) != 0) return unreadable(errno);
    const FileIdentity folderIdentity = FileIdentity::of(folderStatus);
    struct Entry {
        std::string name;
        int64_t size = 0;
        FileIdentity identity;
    };
    std::vector<Entry> entries;
    const bool listed = reader.forEach([&](const char* raw, size_t length) {
        const std::string_view name(raw, length);
        if (name.front() == '.') return true;
        std::string extension(splitExtension(name).second);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (!imageExtensions().count(extension)) return true;
        if (!matchesScreenshotName(name) || alreadyRenamed(name)) return true;
        struct stat st {};
        std::string leaf(name);
        if (::fstatat(reader.fd(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back({std::move(leaf), int64_t(st.st_size), FileIdentity::of(st)});
        else
            entries.push_back({std::move(leaf), 0, {}});
        return true;
    });
    if (!listed) return unreadable(errno ? errno : EIO);

    std::vector<ScreenshotCandidate> candidates;
    std::unique_ptr<TextRecognizer> recognizer;  // loaded for the first image that decodes
    for (const auto& [name, size, identity] : entries) {
        if (isCancelled && isCancelled()) break;
        const std::string path = FileSystem::join(folder, name);
        std::vector<std::string> lines;
        // Read in the folder listed, and only the file listed there: a folder swapped for a link
        // since, or another file put in its place, is never read for it.
        struct stat st {};
        UniqueFd file(FileSystem::openRegularFileAt(reader.fd(), name.c_str(), &st));
        if (file.valid() && !identity.matches(st)) file.reset();
        // Cancelling stops within a file too: a large one takes seconds to read and recognise.
        const QImage grey = ImageLoader::loadGreyFrom(std::move(file), ImageLoader::kDefaultAllocationLimit, isCancelled);
        if (!grey.isNull()) {
            if (!recognizer) recognizer = std::make_unique<TextRecognizer>();
            lines = recognizer->lines(grey, isCancelled);
        }
        // A file cut short reads as one without text, which is no proposal to offer.
        if (isCancelled && isCancelled()) break;
        candidates.push_back({path, proposeName(path, lines), size, identity, folderIdentity});
    }
    return candidates;
}

ScreenshotTool::RenameOutcome ScreenshotTool::rename(const ScreenshotCandidate& candidate) {
    auto refused = [](std::string reason) { return RenameOutcome {false, std::move(reason)}; };
    auto failed = [&](int error) { return refused(errorText(error)); };
    const std::string_view name = candidate.fileName();
    const std::string& proposal = candidate.proposedName;
    if (proposal == name) return refused("it already has that name");
    if (proposal.empty() || proposal == "." || proposal == ".." || proposal.find('/') != std::string::npos ||
        proposal.find('\0') != std::string::npos)
        return refused("the proposed name is no file name");
    const UniqueFd dir(::open(folderOf(candidate.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return failed(errno);
    const std::string from(name);
    // Only the file that was listed is renamed, in the folder it was listed in: a file or a
    // folder put in their place since is left alone.
    struct stat folder {}, listed {};
    if (::fstat(dir.get(), &folder) != 0) return failed(errno);
    if (!candidate.folderIdentity.matches(folder)) return refused("its folder is no longer the one that was listed");
    if (::fstatat(dir.get(), from.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
    // A link in its place may even carry the listed file's freed inode number.
    if (!S_ISREG(listed.st_mode) || !candidate.identity.matches(listed)) return refused("it is no longer the file that was listed");
    const auto [stem, extension] = splitExtension(proposal);
    std::string target = proposal;
    for (long n = 2;; ++n) {
        struct stat st {};
        // lstat: a dangling link holds its name as much as a file does.
        const bool taken = ::fstatat(dir.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!taken) {
            if (errno != ENOENT) return failed(errno);
            const int error = FileSystem::moveWithoutReplacing(dir.get(), from, dir.get(), target, false);
            if (error == 0) return {true, {}};
            // Someone took the name between the test and the move: try the next one.
            if (error != EEXIST) return failed(error);
        }
        target = std::string(stem) + " " + std::to_string(n);
        if (!extension.empty()) target += "." + std::string(extension);
    }
}

}  // namespace kestrova
