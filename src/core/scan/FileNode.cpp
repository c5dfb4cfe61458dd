#include "core/scan/FileNode.h"

#include "core/scan/BloatFilter.h"
#include "core/scan/ByteFormatter.h"

#include <QString>
#include <QStringDecoder>
#include <QList>
#include <algorithm>
#include <array>
#include <cstring>
#include <sys/sysmacros.h>

namespace kestrova {

namespace {

// Nodes share a small pool of locks: only the scanner takes them, one folder at a time per
// worker, so a lock per node would cost memory for nothing.
std::array<std::mutex, 64>& lockPool() {
    static std::array<std::mutex, 64> pool;
    return pool;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c & 0x80) return false;
    return true;
}

// NFC form as scalars; nothing when the bytes are not valid UTF-8.
std::optional<std::vector<char32_t>> normalizedScalars(std::string_view s) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString str = decoder(QByteArrayView(s.data(), qsizetype(s.size())));
    if (decoder.hasError()) return std::nullopt;
    QList<uint> ucs4 = str.normalized(QString::NormalizationForm_C).toUcs4();
    return std::vector<char32_t>(ucs4.begin(), ucs4.end());
}

}  // namespace

FileNode::FileNode(const Init& init, FolderData* folder)
    : id_(init.id),
      name_(init.name.data()),
      folder_(folder),
      logicalSize_(init.logicalSize),
      sizeOnDisk_(init.sizeOnDisk),
      dateModified_(init.dateModified.value_or(kNoDate)),
      inodeLow_(static_cast<uint32_t>(init.inode)),
      nameLength_(static_cast<uint16_t>(std::min<size_t>(init.name.size(), UINT16_MAX))),
      kind_(uint8_t(init.isDirectory      ? Kind::Directory
                    : init.isRegularFile  ? Kind::RegularFile
                    : init.isSymbolicLink ? Kind::SymbolicLink
                                          : Kind::Other)),
      asciiName_(isAscii(init.name)),
      hasIdentity_(init.hasIdentity) {
    if (folder_) {
        folder_->device = init.hasIdentity ? init.device : 0;
        folder_->inode = init.hasIdentity ? init.inode : 0;
        // Values at creation: the node's own sizes until the finishing pass replaces them.
        folder_->scannedBytes = logicalSize_;
        folder_->scannedBytesOnDisk = sizeOnDisk_;
        folder_->fileCount = 0;
        folder_->directoryCount = 1;
    }
}

std::optional<int64_t> FileNode::dateModified() const {
    if (dateModified_ == kNoDate) return std::nullopt;
    return dateModified_;
}

std::span<FileNode* const> FileNode::children() const {
    if (!folder_) return {};
    return {folder_->children.data(), folder_->children.size()};
}

FileNode* FileNode::largestChild() const {
    return folder_ && !folder_->children.empty() ? folder_->children.front() : nullptr;
}

std::string FileNode::path() const {
    // Collect the names up to the top node, which knows its full path.
    std::vector<const FileNode*> chain;
    const FileNode* top = this;
    while (top->parent_) {
        chain.push_back(top);
        top = top->parent_;
    }
    std::string out(top->folder_ && !top->folder_->fullPath.empty() ? top->folder_->fullPath : top->name());
    size_t total = out.size();
    for (const FileNode* n : chain) total += 1 + n->nameLength_;
    out.reserve(total);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (out.empty() || out.back() != '/') out.push_back('/');
        out.append((*it)->name());
    }
    return out;
}

const FileNode* FileNode::top() const {
    const FileNode* node = this;
    while (node->parent_) node = node->parent_;
    return node;
}

std::string FileNode::relativePath() const {
    std::vector<const FileNode*> chain;
    size_t total = 0;
    for (const FileNode* n = this; n->parent_; n = n->parent_) {
        chain.push_back(n);
        total += 1 + n->nameLength_;
    }
    std::string out;
    out.reserve(total);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out.push_back('/');
        out.append((*it)->name());
    }
    return out;
}

bool FileNode::isSameItem(uint64_t device, uint64_t inode) const {
    if (!hasIdentity_ || uint32_t(inode) != inodeLow_) return false;
    if (folder_) return folder_->device == device && folder_->inode == inode;
    return parent_ && parent_->folder_ && parent_->folder_->device == device;
}

std::mutex& FileNode::lock() const {
    auto key = reinterpret_cast<uintptr_t>(this) / alignof(FileNode);
    return lockPool()[(key ^ (key >> 7)) % lockPool().size()];
}

void FileNode::addChild(FileNode* child) {
    child->parent_ = this;
    if (folder_) folder_->children.push_back(child);
}

int FileNode::compareNames(std::string_view a, std::string_view b) {
    auto sign = [](auto r) { return r < 0 ? -1 : r > 0 ? 1 : 0; };
    // UTF-8 byte order is scalar order, and ASCII is already normalised.
    if (isAscii(a) && isAscii(b)) return sign(a.compare(b));
    auto na = normalizedScalars(a), nb = normalizedScalars(b);
    if (na && nb) return sign(std::lexicographical_compare_three_way(na->begin(), na->end(), nb->begin(), nb->end()));
    return sign(a.compare(b));  // not UTF-8: raw bytes are all there is to compare
}

bool FileNode::comesBefore(const FileNode* a, const FileNode* b) {
    const int64_t sa = a->scannedBytes(), sb = b->scannedBytes();
    if (sa != sb) return sa > sb;
    if (a->asciiName_ && b->asciiName_) return a->name() < b->name();
    return compareNames(a->name(), b->name()) < 0;
}

void FileNode::finalizeFolder() {
    if (!folder_) return;
    FolderData& fd = *folder_;
    // A folder's own blocks hold its entries and are freed with it, so they count on disk (as
    // du counts them); its own logical size is the file system's bookkeeping and does not.
    int64_t bytes = 0, onDisk = sizeOnDisk_, files = 0, folders = 1;
    for (const FileNode* c : fd.children) {
        bytes += c->scannedBytes();
        onDisk += c->scannedBytesOnDisk();
        files += c->fileCount();
        folders += c->directoryCount();
    }
    fd.scannedBytes = bytes;
    fd.scannedBytesOnDisk = onDisk;
    fd.fileCount = files;
    fd.directoryCount = folders;
    std::stable_sort(fd.children.begin(), fd.children.end(), comesBefore);
}

void FileNode::finalizeTree() {
    if (!folder_) return;
    // Post-order walk with an explicit stack: a folder is summed once all its children are.
    struct Frame {
        FileNode* node;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({this, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const FolderData& fd = *f.node->folder_;
        if (f.next < fd.children.size()) {
            FileNode* child = fd.children[f.next++];
            if (child->folder_) stack.push_back({child, 0});
            continue;
        }
        f.node->finalizeFolder();
        stack.pop_back();
    }
}

std::string FileNode::formattedBytes() const {
    return ByteFormatter::string(scannedBytes(), 1);
}

std::string FileNode::formattedBytesOnDisk() const {
    return ByteFormatter::string(scannedBytesOnDisk(), 1);
}

std::optional<std::string_view> FileNode::bloatCategory() const {
    return BloatFilter::categoryForName(name());
}

bool FileNode::isBloatHidden(const std::set<std::string, std::less<>>& hidden) const {
    if (hidden.empty()) return false;
    auto category = bloatCategory();
    return category && hidden.find(*category) != hidden.end();
}

std::vector<FileNode*> FileNode::visibleChildren(const std::set<std::string, std::less<>>& hidden) const {
    auto kids = children();
    if (hidden.empty()) return {kids.begin(), kids.end()};
    std::vector<FileNode*> out;
    out.reserve(kids.size());
    for (FileNode* c : kids)
        if (!c->isBloatHidden(hidden)) out.push_back(c);
    return out;
}

std::string FileNode::fileUrlString(std::string_view path, bool isDirectory) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + path.size() + 1);
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
        if (keep && c != 0) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (isDirectory && (out.empty() || out.back() != '/')) out.push_back('/');
    return out;
}

int64_t FileNode::stagedItemId(std::string_view urlText) {
    uint64_t h = 5381;
    for (unsigned char b : urlText) h = h * 31 + b;  // wraps modulo 2^64
    const auto s = static_cast<int64_t>(h);
    return s > 2 ? s : 2;
}

}  // namespace kestrova
