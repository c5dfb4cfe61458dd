#include "core/scan/FileNode.h"

#include "core/scan/BloatFilter.h"
#include "core/scan/ByteFormatter.h"

#include <QString>
#include <QStringDecoder>
#include <QList>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <sys/sysmacros.h>

namespace kestrova {

namespace {

// Nodes share a small pool of locks: only the scanner takes them, one folder at a time per
// worker, so a lock per node would cost memory for nothing.
std::array<std::mutex, 64>& lockPool() {
    static std::array<std::mutex, 64> pool;
    return pool;
}

// Stable, like std::stable_sort, in two rounds of steps that `runSteps` runs: runs of
// FileNode::kSortStep children sorted, then all of them merged at once in pieces. Each piece is
// bounded by two splitters (children sampled from every run, ordered as the sort orders them,
// equal ones by run): in each run, the children before a splitter go into the earlier pieces.
// Two rounds, so that a thread held up in one step holds up the others once or twice at most.
// False once `runSteps` stopped, the range then left part sorted.
bool sortInSteps(FileNode** first, size_t n, const FileNode::StepRunner& runSteps) {
    constexpr size_t step = FileNode::kSortStep;
    const size_t runs = (n + step - 1) / step;
    const auto runBegin = [&](size_t r) { return first + r * step; };
    const auto runEnd = [&](size_t r) { return first + std::min(n, (r + 1) * step); };
    if (!runSteps(runs, [&](size_t r) { std::stable_sort(runBegin(r), runEnd(r), FileNode::comesBefore); })) return false;
    if (runs == 1) return true;

    // A child by run and position; the order of the merge: the sort's, then the run's, then the
    // position's.
    struct At {
        size_t run, at;
    };
    const auto before = [&](const At& a, const At& b) {
        const FileNode* x = runBegin(a.run)[a.at];
        const FileNode* y = runBegin(b.run)[b.at];
        if (FileNode::comesBefore(x, y)) return true;
        if (FileNode::comesBefore(y, x)) return false;
        return a.run != b.run ? a.run < b.run : a.at < b.at;
    };
    constexpr size_t kSamplesPerRun = 8;
    std::vector<At> samples;
    for (size_t r = 0; r < runs; ++r)
        for (size_t t = 1; t < kSamplesPerRun; ++t) samples.push_back({r, size_t(runEnd(r) - runBegin(r)) * t / kSamplesPerRun});
    std::sort(samples.begin(), samples.end(), before);
    // cuts[p * runs + r]: where piece p starts in run r.
    const size_t pieces = 2 * runs;
    std::vector<size_t> cuts((pieces + 1) * runs);
    for (size_t r = 0; r < runs; ++r) cuts[pieces * runs + r] = size_t(runEnd(r) - runBegin(r));
    for (size_t p = 1; p < pieces; ++p) {
        const At splitter = samples[p * samples.size() / pieces];
        FileNode* const value = runBegin(splitter.run)[splitter.at];
        for (size_t r = 0; r < runs; ++r) {
            FileNode** const cut = r < splitter.run   ? std::upper_bound(runBegin(r), runEnd(r), value, FileNode::comesBefore)
                                   : r > splitter.run ? std::lower_bound(runBegin(r), runEnd(r), value, FileNode::comesBefore)
                                                      : runBegin(r) + splitter.at;
            cuts[p * runs + r] = size_t(cut - runBegin(r));
        }
    }

    std::unique_ptr<FileNode*[]> buffer(new FileNode*[n]);
    const bool merged = runSteps(pieces, [&](size_t p) {
        size_t offset = 0;
        for (size_t r = 0; r < runs; ++r) offset += cuts[p * runs + r];
        FileNode** out = buffer.get() + offset;
        std::vector<FileNode**> next(runs), end(runs);
        std::vector<size_t> heap;
        for (size_t r = 0; r < runs; ++r) {
            next[r] = runBegin(r) + cuts[p * runs + r];
            end[r] = runBegin(r) + cuts[(p + 1) * runs + r];
            if (next[r] != end[r]) heap.push_back(r);
        }
        // A heap of runs by their next child, the first on top.
        const auto later = [&](size_t a, size_t b) {
            if (FileNode::comesBefore(*next[b], *next[a])) return true;
            if (FileNode::comesBefore(*next[a], *next[b])) return false;
            return a > b;
        };
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            const size_t r = heap.back();
            *out++ = *next[r]++;
            if (next[r] != end[r]) std::push_heap(heap.begin(), heap.end(), later);
            else heap.pop_back();
        }
    });
    if (merged) std::copy(buffer.get(), buffer.get() + n, first);
    return merged;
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

bool FileNode::needsWide(const Init& init) {
    static_assert(sizeof(FileNode) == kHeaderSize, "the parts of a node follow its fields");
    static_assert(alignof(FileNode) <= 4, "nodes are packed at 4-byte alignment");
    static_assert(sizeof(FolderData) % 8 == 0 && alignof(FolderData) <= 8, "what follows a folder record stays aligned");
    const bool dateFits = !init.dateModified || (*init.dateModified >= 0 && *init.dateModified <= int64_t(UINT32_MAX));
    return init.id < 0 || init.id >= (int64_t(1) << 40) || init.logicalSize < 0 || init.logicalSize > int64_t(UINT32_MAX) ||
           init.sizeOnDisk < 0 || init.sizeOnDisk % 512 != 0 || init.sizeOnDisk / 512 > int64_t(UINT32_MAX) || !dateFits ||
           init.name.size() > UINT8_MAX;
}

size_t FileNode::sizeFor(const Init& init) {
    const size_t bytes = kHeaderSize + (init.isDirectory ? sizeof(FolderData) : 0) + (needsWide(init) ? sizeof(Wide) : 0) +
                         init.name.size() + 1;
    return (bytes + 3) & ~size_t(3);
}

FileNode* FileNode::create(void* slot, const Init& init) {
    auto* node = new (slot) FileNode(init);
    if (node->isDirectory()) {
        auto* folder = new (node->folder()) FolderData();
        folder->device = init.hasIdentity ? init.device : 0;
        folder->inode = init.hasIdentity ? init.inode : 0;
        // Values at creation: the node's own sizes until the finishing pass replaces them.
        folder->scannedBytes = init.logicalSize;
        folder->scannedBytesOnDisk = init.sizeOnDisk;
    }
    if (node->wide_)
        new (node->wide()) Wide{init.id, init.logicalSize, init.sizeOnDisk, init.dateModified.value_or(kNoDate), init.name.size()};
    // Every name is followed by a NUL so that it can be handed to system calls directly.
    char* name = const_cast<char*>(node->nameData());
    std::memcpy(name, init.name.data(), init.name.size());
    name[init.name.size()] = '\0';
    return node;
}

FileNode::FileNode(const Init& init)
    : kind_(uint8_t(init.isDirectory      ? Kind::Directory
                    : init.isRegularFile  ? Kind::RegularFile
                    : init.isSymbolicLink ? Kind::SymbolicLink
                                          : Kind::Other)),
      asciiName_(isAscii(init.name)),
      hasIdentity_(init.hasIdentity) {
    inodeLow_ = static_cast<uint32_t>(init.inode);
    wide_ = needsWide(init);
    hasDate_ = init.dateModified.has_value();
    if (!wide_) {
        id_ = uint32_t(init.id);
        idHigh_ = uint8_t(init.id >> 32);
        logicalSize_ = uint32_t(init.logicalSize);
        blocks_ = uint32_t(init.sizeOnDisk / 512);
        dateModified_ = uint32_t(init.dateModified.value_or(0));
        nameLength_ = uint8_t(init.name.size());
    }
}

void FileNode::setId(int64_t id) {
    if (wide_) {
        wide()->id = id;
    } else {
        id_ = uint32_t(id);
        idHigh_ = uint8_t(id >> 32);
    }
}

std::optional<int64_t> FileNode::dateModified() const {
    if (!hasDate_) return std::nullopt;
    return wide_ ? wide()->dateModified : int64_t(dateModified_);
}

std::span<FileNode* const> FileNode::children() const {
    if (!isDirectory()) return {};
    return {folder()->children.data(), folder()->children.size()};
}

FileNode* FileNode::largestChild() const {
    return isDirectory() && !folder()->children.empty() ? folder()->children.front() : nullptr;
}

std::string FileNode::path() const {
    // Collect the names up to the top node, which knows its full path.
    std::vector<const FileNode*> chain;
    const FileNode* top = this;
    while (top->parent()) {
        chain.push_back(top);
        top = top->parent();
    }
    std::string out(top->isDirectory() && !top->folder()->fullPath.empty() ? top->folder()->fullPath : top->name());
    size_t total = out.size();
    for (const FileNode* n : chain) total += 1 + n->name().size();
    out.reserve(total);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (out.empty() || out.back() != '/') out.push_back('/');
        out.append((*it)->name());
    }
    return out;
}

const FileNode* FileNode::top() const {
    const FileNode* node = this;
    while (node->parent()) node = node->parent();
    return node;
}

std::string FileNode::relativePath() const {
    std::vector<const FileNode*> chain;
    size_t total = 0;
    for (const FileNode* n = this; n->parent(); n = n->parent()) {
        chain.push_back(n);
        total += 1 + n->name().size();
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
    if (isDirectory()) return folder()->device == device && folder()->inode == inode;
    const FileNode* p = parent();
    return p && p->isDirectory() && p->folder()->device == device;
}

std::optional<FileIdentity> FileNode::checkedIdentity() const {
    if (!hasIdentity_) return std::nullopt;
    if (isDirectory()) return FileIdentity {folder()->device, folder()->inode};
    const FileNode* p = parent();
    if (!p || !p->isDirectory()) return std::nullopt;
    return FileIdentity {p->folder()->device, inodeLow_};
}

std::mutex& FileNode::lock() const {
    auto key = reinterpret_cast<uintptr_t>(this) / alignof(FileNode);
    return lockPool()[(key ^ (key >> 7)) % lockPool().size()];
}

void FileNode::addChild(FileNode* child) {
    child->setParent(this);
    if (isDirectory()) folder()->children.push_back(child);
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

bool FileNode::finalizeFolder(const std::function<bool()>& stop, const StepRunner& runSteps) {
    if (!isDirectory()) return true;
    FolderData& fd = *folder();
    // A folder's own blocks hold its entries and are freed with it, so they count on disk (as
    // du counts them); its own logical size is the file system's bookkeeping and does not.
    int64_t bytes = 0, onDisk = sizeOnDisk(), files = 0, folders = 1;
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
    // Most folders hold a few dozen items: sorting them in place spares the buffer that
    // std::stable_sort allocates for every call. Both are stable, so the order is the same.
    auto& kids = fd.children;
    if (kids.size() <= 32) {
        for (size_t i = 1; i < kids.size(); ++i) {
            FileNode* item = kids[i];
            size_t j = i;
            for (; j > 0 && comesBefore(item, kids[j - 1]); --j) kids[j] = kids[j - 1];
            kids[j] = item;
        }
    } else if (kids.size() <= kSortStep || (!stop && !runSteps)) {
        std::stable_sort(kids.begin(), kids.end(), comesBefore);
    } else if (runSteps) {
        return sortInSteps(kids.begin(), kids.size(), runSteps);
    } else {
        return sortInSteps(kids.begin(), kids.size(), [&stop](size_t count, const std::function<void(size_t)>& step) {
            for (size_t s = 0; s < count; ++s) {
                if (stop()) return false;
                step(s);
            }
            return true;
        });
    }
    return true;
}

void FileNode::finalizeTree() {
    if (!isDirectory()) return;
    // Post-order walk with an explicit stack: a folder is summed once all its children are.
    struct Frame {
        FileNode* node;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({this, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const FolderData& fd = *f.node->folder();
        if (f.next < fd.children.size()) {
            FileNode* child = fd.children[f.next++];
            if (child->isDirectory()) stack.push_back({child, 0});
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
