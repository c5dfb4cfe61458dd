#include "core/tags/TagEngine.h"

#include "core/scan/ByteSize.h"
#include "core/scan/PathExtension.h"
#include "core/scan/ScannedFile.h"
#include "core/tags/TagText.h"
#include "platform/FileSystem.h"
#include "platform/Processors.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

std::atomic<uint64_t> contentReads{0};

// How much of a file one read takes while an ASCII needle is looked for as the bytes come.
constexpr size_t kReadPiece = 64 * 1024;
// The most files of one folder, and about the most bytes, that one worker takes at a time, so
// that a large folder, or a few large files, are shared between the cores.
constexpr size_t kFilesPerTask = 256;
constexpr int64_t kBytesPerTask = 1 << 20;

constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// All the bytes of `bytes` or-ed together: a high bit set tells of a byte beyond ASCII.
uint64_t orOfBytes(const char* bytes, size_t size) {
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        seen |= word;
    }
    for (; i < size; ++i) seen |= static_cast<unsigned char>(bytes[i]);
    return seen;
}

// The bit a byte of the text may differ by from the byte `c` of a folded ASCII needle: the case
// bit for a letter (b | 0x20 equals a lower-case letter c only when b is c or its upper case),
// none for anything else.
constexpr unsigned char caseBitFor(char c) {
    return c >= 'a' && c <= 'z' ? 0x20 : 0;
}

bool equalsFolded(const char* text, const char* needle, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(text[i]) | caseBitFor(needle[i])) != static_cast<unsigned char>(needle[i]))
            return false;
    return true;
}

// The first place at or after `from` where the folded ASCII `needle` starts in the first `length`
// bytes of `text`, its letters matching in either case, or npos; the text itself is left as it
// is. Eight starting places are looked at together by the needle's first and last bytes, and a
// place where both fit is then compared whole.
size_t findFolded(const char* text, size_t length, size_t from, const std::string& needle) {
    const size_t n = needle.size();
    if (n == 0) return from <= length ? from : std::string::npos;
    if (length < n) return std::string::npos;
    const size_t lastStart = length - n;
    size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t firstCase = caseBitFor(needle[0]) * kOnes;
        const uint64_t first = static_cast<unsigned char>(needle[0]) * kOnes;
        const uint64_t lastCase = caseBitFor(needle[n - 1]) * kOnes;
        const uint64_t last = static_cast<unsigned char>(needle[n - 1]) * kOnes;
        for (; i + 8 <= lastStart + 1; i += 8) {
            uint64_t heads, tails;
            std::memcpy(&heads, text + i, 8);
            std::memcpy(&tails, text + i + n - 1, 8);
            const uint64_t differs = ((heads | firstCase) ^ first) | ((tails | lastCase) ^ last);
            // A high bit for every zero byte of `differs` (and perhaps for a byte above one, which
            // the whole comparison then turns down), lowest place first.
            for (uint64_t zero = (differs - kOnes) & ~differs & kHighBits; zero; zero &= zero - 1) {
                const size_t at = i + size_t(std::countr_zero(zero)) / 8;
                if (equalsFolded(text + at, needle.data(), n)) return at;
            }
        }
    }
    for (; i <= lastStart; ++i)
        if (equalsFolded(text + i, needle.data(), n)) return i;
    return std::string::npos;
}

bool readAll(int fd, char* into, size_t size, size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += size_t(n);
    }
    return true;
}

// A condition with its needle formed once, so that a walk does not redo it for every file.
struct PreparedCondition {
    explicit PreparedCondition(const TagCondition& c) : type(c.type) {
        needle = TagText::fold(TagText::trimBlanks(c.value));
        if (type == TagConditionType::extensionIs) std::erase(needle, '.');
        if (type == TagConditionType::sizeGT || type == TagConditionType::sizeLT) size = ByteSize::parse(c.value);
    }

    TagConditionType type;
    std::string needle;
    std::optional<int64_t> size;
};

// The prepared conditions of one rule and the buffers its tests reuse from file to file.
class Matcher {
public:
    Matcher() = default;
    explicit Matcher(const TagRule& rule, const StopToken* stop = nullptr) : matchAny_(rule.matchAny), stop_(stop) {
        conditions_.reserve(rule.conditions.size());
        for (const TagCondition& c : rule.conditions) conditions_.emplace_back(c);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
    ~Matcher() {
        closeFolders();
    }

    bool test(const FileNode& node) {
        if (conditions_.empty()) return true;
        for (const PreparedCondition& c : conditions_) {
            const bool holds = holdsFor(c, node);
            if (holds == matchAny_) return holds;
        }
        return !matchAny_;
    }

    bool holdsFor(const PreparedCondition& c, const FileNode& node) {
        const std::string& needle = c.needle;
        switch (c.type) {
        case TagConditionType::filenameContains:
            return !needle.empty() && foldedName(node).find(needle) != std::string::npos;
        case TagConditionType::filenameStartsWith:
            return foldedName(node).starts_with(needle);
        case TagConditionType::filenameEndsWith:
            return foldedName(node).ends_with(needle);
        case TagConditionType::extensionIs:
            if (needle.empty()) return false;
            TagText::fold(PathExtension::of(node.name()), scratch_);
            return scratch_ == needle;
        case TagConditionType::folderContains:
            return !needle.empty() && foldedFolder(node).find(needle) != std::string::npos;
        case TagConditionType::sizeGT:
            return c.size && node.scannedBytes() > *c.size;
        case TagConditionType::sizeLT:
            return c.size && node.scannedBytes() < *c.size;
        case TagConditionType::contentContains:
            return !needle.empty() && contentContains(node, needle);
        }
        return false;
    }

    // Whether the run this matcher serves was stopped.
    bool stopped() const { return stop_ && stop_->stopped(); }

private:
    const std::string& foldedName(const FileNode& node) {
        if (nameOf_ != &node) {
            TagText::fold(node.name(), name_);
            nameOf_ = &node;
        }
        return name_;
    }

    // The path of the folder that holds the node, without a trailing "/". Kept for the last
    // folder asked about: a walk meets a folder's files close together.
    const std::string& folderPath(const FileNode& node) {
        const FileNode* parent = node.parent();
        if (!parent || parent != folderOf_) {
            if (parent) {
                folder_ = parent->path();
            } else {
                folder_ = node.path();
                const size_t slash = folder_.rfind('/');
                folder_.resize(slash == std::string::npos ? 0 : std::max<size_t>(slash, 1));
            }
            folderOf_ = parent;
            foldedFolderOf_ = nullptr;
        }
        return folder_;
    }

    const std::string& foldedFolder(const FileNode& node) {
        const std::string& path = folderPath(node);
        if (!foldedFolderOf_ || foldedFolderOf_ != node.parent()) {
            TagText::fold(path, foldedFolder_);
            foldedFolderOf_ = node.parent();
        }
        return foldedFolder_;
    }

    // Reads at most the first kContentLimit bytes of the file the scan listed, decodes them as
    // UTF-8 or, failing that, as Latin-1, and looks for the needle in the folded text. An ASCII
    // needle is first looked for in the bytes themselves, a piece at a time, so that most files
    // are never decoded nor held whole: see findAsciiWhileReading().
    bool contentContains(const FileNode& node, const std::string& needle) {
        contentReads.fetch_add(1, std::memory_order_relaxed);
        struct stat st {};
        const UniqueFd file = openContent(node, st);
        if (!file.valid()) return false;
        const int fd = file.get();
        // The size the file has now; a file that grows meanwhile is read up to it.
        const size_t limit = std::min(size_t(TagEngine::kContentLimit), size_t(std::max<off_t>(st.st_size, 0)));
        bool found = false;
        const Found fast = TagText::isAscii(needle) ? findAsciiWhileReading(fd, limit, needle) : Found::undecided;
        if (fast != Found::undecided) found = fast == Found::yes;
        else if (!stopped() && ::lseek(fd, 0, SEEK_SET) == 0 && FileSystem::readPrefix(fd, st, limit, content_))
            found = decodedContains(needle);
        return found;
    }

    // The exact test over the whole prefix read into content_.
    bool decodedContains(const std::string& needle) {
        if (TagText::isAscii(content_)) {
            // Lower-cased in place: no second copy of the common plain-text case.
            for (char& ch : content_)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch + ('a' - 'A'));
            return content_.find(needle) != std::string::npos;
        }
        return TagText::foldedContains(content_, !TagText::isUtf8(content_), needle);
    }

    enum class Found { no, yes, undecided };

    // Looks for the folded ASCII `needle` in the first `limit` bytes, ASCII letters in either
    // case, reading a piece at a time into one buffer and stopping at the first match. A match in the
    // bytes is one in the folded text too when the byte after it is ASCII (or there is none):
    // ASCII characters are never changed by what precedes them, but a combining mark after one
    // may compose with it. So: yes at such a match; no when no match and the bytes were all
    // ASCII (their folded text is the bytes lower-cased); undecided otherwise (a character
    // beyond ASCII may fold to ASCII, or a match ends in a combining mark), for the exact test.
    Found findAsciiWhileReading(int fd, size_t limit, const std::string& needle) {
        const size_t n = needle.size();
        if (pieces_.size() < n + kReadPiece) pieces_.resize(n + kReadPiece);
        char* const buffer = pieces_.data();
        size_t kept = 0, total = 0;
        uint64_t seen = 0;  // every byte read, or-ed: a high bit tells of one beyond ASCII
        for (;;) {
            const size_t want = std::min(kReadPiece, limit - total);
            size_t got = 0;
            // A stopped run reads no further piece; what it found is dropped.
            if (stopped()) return Found::no;
            if (want > 0 && !readAll(fd, buffer + kept, want, got)) return Found::no;
            total += got;
            const bool last = got < want || total == limit;
            const size_t length = kept + got;
            for (size_t from = 0; from + n <= length;) {
                const size_t hit = findFolded(buffer, length, from, needle);
                if (hit == std::string::npos) break;
                const size_t end = hit + n;
                if (end == length) {
                    if (last) return Found::yes;
                    break;  // the byte after it comes with the next piece, which keeps this match
                }
                if (static_cast<unsigned char>(buffer[end]) < 0x80) return Found::yes;
                from = end - n + 1;
            }
            seen |= orOfBytes(buffer + kept, got);
            if (last) break;
            // The last n bytes go on with the next piece: a match may run across, and one that
            // ended the piece is looked at again with the byte that follows it.
            kept = std::min(length, n);
            std::memmove(buffer, buffer + length - kept, kept);
        }
        return seen & kHighBits ? Found::undecided : Found::no;
    }

    // The file is opened below the scan's top folder, with no link followed on the way (a folder
    // swapped for a link since the scan leads nowhere), by its name in its folder, which stays
    // open for the next file of the same folder; and it is read only when it is still the file
    // the scan listed: the bytes of another file never decide this one's tag. A pipe or device
    // in its place gives false at once.
    UniqueFd openContent(const FileNode& node, struct stat& st) {
        const FileNode* parent = node.parent();
        if (!parent || parent != contentFolderOf_) {
            const FileNode* top = node.top();
            if (top != topOf_) {
                closeFolders();
                topFd_ = ScannedFile::openTopFolder(node);
                topOf_ = top;
            }
            if (!parent) return ScannedFile::openSameRegular(topFd_.get(), node, st);
            contentFolderFd_ = ScannedFile::openFolder(topFd_.get(), *parent);
            contentFolderOf_ = parent;
        }
        return ScannedFile::openSameRegularIn(contentFolderFd_.get(), node, st);
    }

    void closeFolders() {
        contentFolderFd_.reset();
        topFd_.reset();
        contentFolderOf_ = topOf_ = nullptr;
    }

    std::vector<PreparedCondition> conditions_;
    bool matchAny_ = false;
    const StopToken* stop_ = nullptr;
    // The scan's top folder, opened once for the files of one tree, and the folder of the
    // file read last.
    const FileNode* topOf_ = nullptr;
    UniqueFd topFd_;
    const FileNode* contentFolderOf_ = nullptr;
    UniqueFd contentFolderFd_;
    const FileNode* nameOf_ = nullptr;
    std::string name_;
    const FileNode* folderOf_ = nullptr;
    std::string folder_;
    const FileNode* foldedFolderOf_ = nullptr;
    std::string foldedFolder_;
    std::string scratch_;
    // The content read last and the pieces read while looking for an ASCII needle; their
    // storage is reused from file to file.
    std::string content_;
    std::vector<char> pieces_;
};

}  // namespace

namespace {

bool readsContent(const TagRule& rule) {
    return std::any_of(rule.conditions.begin(), rule.conditions.end(),
                       [](const TagCondition& c) { return c.type == TagConditionType::contentContains; });
}

// The regular files under `root` in walk order: depth first, each node before its children,
// each folder's children from the last to the first.
template <typename Visit>
void walkFiles(const FileNode* root, Visit&& visit) {
    std::vector<const FileNode*> stack{root};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        for (const FileNode* child : node->children()) stack.push_back(child);
        if (node->isRegularFile()) visit(node);
    }
}

// A rule that reads files runs on every core: the files are handed out a folder (or a part of
// one) at a time, so that each worker opens a folder once for its files, and the answers are
// put back in walk order.
std::vector<const FileNode*> matchesOnAllCores(const TagRule& rule, const FileNode* root, const StopToken* stop) {
    std::vector<const FileNode*> files;
    walkFiles(root, [&](const FileNode* node) { files.push_back(node); });

    // The files' positions grouped by folder, each group's positions in walk order.
    std::vector<uint32_t> byFolder(files.size());
    {
        std::vector<std::pair<const FileNode*, uint32_t>> keyed(files.size());
        for (size_t i = 0; i < files.size(); ++i) keyed[i] = {files[i]->parent(), uint32_t(i)};
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i) byFolder[i] = keyed[i].second;
    }
    // The tasks: runs of byFolder of one folder, of at most kFilesPerTask files and about
    // kBytesPerTask bytes to read.
    auto toRead = [&](size_t i) { return std::clamp<int64_t>(files[byFolder[i]]->scannedBytes(), 0, TagEngine::kContentLimit); };
    std::vector<std::pair<size_t, size_t>> tasks;
    for (size_t begin = 0; begin < byFolder.size();) {
        size_t end = begin + 1;
        for (int64_t bytes = toRead(begin); end < byFolder.size() && end - begin < kFilesPerTask && bytes < kBytesPerTask &&
                                            files[byFolder[end]]->parent() == files[byFolder[begin]]->parent();
             ++end)
            bytes += toRead(end);
        tasks.emplace_back(begin, end);
        begin = end;
    }

    std::vector<uint8_t> matched(files.size(), 0);
    std::atomic<size_t> nextTask{0};
    auto work = [&] {
        Matcher matcher(rule, stop);
        for (size_t t; (t = nextTask.fetch_add(1, std::memory_order_relaxed)) < tasks.size();)
            for (size_t i = tasks[t].first; i < tasks[t].second && !matcher.stopped(); ++i) {
                const uint32_t position = byFolder[i];
                matched[position] = matcher.test(*files[position]);
            }
    };
    const size_t cores = size_t(Processors::usable());
    std::vector<std::thread> workers;
    for (size_t w = 1; w < std::min(cores, tasks.size()); ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // out of threads: those started, and this one, do the work
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();

    std::vector<const FileNode*> result;
    if (stop && stop->stopped()) return result;
    for (size_t i = 0; i < files.size(); ++i)
        if (matched[i]) result.push_back(files[i]);
    return result;
}

}  // namespace

std::vector<const FileNode*> TagEngine::matches(const TagRule& rule, const FileNode* root, const StopToken* stop) {
    std::vector<const FileNode*> result;
    if (!rule.isEnabled || !root) return result;
    if (readsContent(rule)) return matchesOnAllCores(rule, root, stop);
    Matcher matcher(rule);
    walkFiles(root, [&](const FileNode* node) {
        if (matcher.test(*node)) result.push_back(node);
    });
    return result;
}

bool TagEngine::matchesRule(const FileNode& node, const TagRule& rule) { return Matcher(rule).test(node); }

bool TagEngine::matchCondition(const TagCondition& condition, const FileNode& node) {
    Matcher matcher;
    return matcher.holdsFor(PreparedCondition(condition), node);
}

uint64_t TagEngine::contentReadCount() { return contentReads.load(std::memory_order_relaxed); }

}  // namespace kestrova
