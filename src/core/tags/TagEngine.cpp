#include "core/tags/TagEngine.h"

#include "core/scan/ByteSize.h"
#include "core/scan/PathExtension.h"
#include "core/tags/TagText.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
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

    // The lower-cased path of the folder that holds the node, without a trailing "/". Kept for
    // the last folder asked about: a walk meets a folder's files close together.
    const std::string& foldedFolder(const FileNode& node) {
        const FileNode* parent = node.parent();
        if (!parent || parent != folderOf_) {
            std::string path;
            if (parent) {
                path = parent->path();
            } else {
                path = node.path();
                const size_t slash = path.rfind('/');
                path.resize(slash == std::string::npos ? 0 : std::max<size_t>(slash, 1));
            }
            TagText::fold(path, folder_);
            folderOf_ = parent;
        }
        return folder_;
    }

    // Reads at most the first kContentLimit bytes through the safe open (a link, a pipe or a
    // device put in the file's place since the scan gives false at once), decodes them as
    // UTF-8 or, failing that, as Latin-1, and looks for the needle in the folded text.
    bool contentContains(const FileNode& node, const std::string& needle) {
        const int fd = FileSystem::openRegularFile(node.path());
        if (fd < 0) return false;
        contentReads.fetch_add(1, std::memory_order_relaxed);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        const auto want = size_t(std::clamp<int64_t>(st.st_size, 0, TagEngine::kContentLimit));
        if (capacity_ < want) {
            buffer_.reset(new char[want]);
            capacity_ = want;
        }
        size_t got = 0;
        bool failed = false;
        while (got < want) {
            const ssize_t n = ::read(fd, buffer_.get() + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += size_t(n);
        }
        ::close(fd);
        if (failed) return false;

        const std::string_view bytes(buffer_.get(), got);
        if (TagText::isAscii(bytes)) {
            // Lower-cased in place: no second copy of the common plain-text case.
            for (size_t i = 0; i < got; ++i) {
                char& ch = buffer_[i];
                if (ch >= 'A' && ch <= 'Z') ch = char(ch + ('a' - 'A'));
            }
            return bytes.find(needle) != std::string_view::npos;
        }
        std::string text;
        if (TagText::isUtf8(bytes)) TagText::fold(bytes, text);
        else TagText::foldLatin1(bytes, text);
        return text.find(needle) != std::string::npos;
    }

    std::vector<PreparedCondition> conditions_;
    bool matchAny_ = false;
    const FileNode* nameOf_ = nullptr;
    std::string name_;
    const FileNode* folderOf_ = nullptr;
    std::string folder_;
    std::string scratch_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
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
