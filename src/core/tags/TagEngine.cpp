#include "core/tags/TagEngine.h"

#include "core/scan/ByteSize.h"
#include "core/scan/PathExtension.h"
#include "core/scan/ScannedFile.h"
#include "core/tags/TagText.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <unistd.h>

namespace kestrova {

namespace {

std::atomic<uint64_t> contentReads{0};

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
    explicit Matcher(const TagRule& rule) : matchAny_(rule.matchAny) {
        conditions_.reserve(rule.conditions.size());
        for (const TagCondition& c : rule.conditions) conditions_.emplace_back(c);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
    ~Matcher() {
        if (topFd_ >= 0) ::close(topFd_);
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
    // UTF-8 or, failing that, as Latin-1, and looks for the needle in the folded text.
    bool contentContains(const FileNode& node, const std::string& needle) {
        contentReads.fetch_add(1, std::memory_order_relaxed);
        if (!readContent(node)) return false;
        if (TagText::isAscii(content_)) {
            // Lower-cased in place: no second copy of the common plain-text case.
            for (char& ch : content_)
                if (ch >= 'A' && ch <= 'Z') ch = char(ch + ('a' - 'A'));
            return content_.find(needle) != std::string::npos;
        }
        return TagText::foldedContains(content_, !TagText::isUtf8(content_), needle);
    }

    // The file is opened below the scan's top folder, with no link followed on the way (a folder
    // swapped for a link since the scan leads nowhere), and read only when it is still the file
    // the scan listed: the bytes of another file never decide this one's tag. A pipe or device
    // in its place gives false at once.
    bool readContent(const FileNode& node) {
        content_.clear();
        const FileNode* top = node.top();
        if (top != topOf_) {
            if (topFd_ >= 0) ::close(topFd_);
            topFd_ = ScannedFile::openTopFolder(node);
            topOf_ = top;
        }
        struct stat st {};
        const int fd = ScannedFile::openSameRegular(topFd_, node, st);
        if (fd < 0) return false;
        const bool read = FileSystem::readPrefix(fd, st, size_t(TagEngine::kContentLimit), content_);
        ::close(fd);
        return read;
    }

    std::vector<PreparedCondition> conditions_;
    bool matchAny_ = false;
    // The scan's top folder, opened once for the files of one tree.
    const FileNode* topOf_ = nullptr;
    int topFd_ = -1;
    const FileNode* nameOf_ = nullptr;
    std::string name_;
    const FileNode* folderOf_ = nullptr;
    std::string folder_;
    const FileNode* foldedFolderOf_ = nullptr;
    std::string foldedFolder_;
    std::string scratch_;
    // The content read last; its storage is reused from file to file.
    std::string content_;
};

}  // namespace

std::vector<const FileNode*> TagEngine::matches(const TagRule& rule, const FileNode* root) {
    std::vector<const FileNode*> result;
    if (!rule.isEnabled || !root) return result;
    Matcher matcher(rule);
    std::vector<const FileNode*> stack{root};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        for (const FileNode* child : node->children()) stack.push_back(child);
        if (node->isRegularFile() && matcher.test(*node)) result.push_back(node);
    }
    return result;
}

bool TagEngine::matchesRule(const FileNode& node, const TagRule& rule) { return Matcher(rule).test(node); }

bool TagEngine::matchCondition(const TagCondition& condition, const FileNode& node) {
    Matcher matcher;
    return matcher.holdsFor(PreparedCondition(condition), node);
}

uint64_t TagEngine::contentReadCount() { return contentReads.load(std::memory_order_relaxed); }

}  // namespace kestrova
