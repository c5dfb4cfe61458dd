#include "core/duplicates/DuplicateFinder.h"

#include "core/parallel/ParallelFor.h"
#include "core/scan/ByteFormatter.h"
#include "core/scan/ScannedFile.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/UniqueFd.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kestrova {

namespace {

using Digest = std::array<unsigned char, 32>;

// A sample shorter than this says too little about a file to compare it.
constexpr int64_t kMinimumSampleBytes = 16;
// Seconds between two progress reports of a hashing pass.
constexpr double kReportInterval = 0.05;

// Incremental SHA-256 through OpenSSL's EVP interface, which uses the CPU's SHA instructions.
class Sha256 {
public:
    explicit Sha256(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_, md, nullptr) == 1;
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const unsigned char* data, size_t length) {
        if (ok_ && length > 0) ok_ = EVP_DigestUpdate(ctx_, data, length) == 1;
    }

    std::optional<Digest> finish() {
        Digest d {};
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_, d.data(), &length) != 1 || length != d.size()) return std::nullopt;
        return d;
    }

private:
    EVP_MD_CTX* ctx_;
    bool ok_ = false;
};

// The digest of a whole file's content, taken in pieces of kFullReadChunk bytes at offsets that
// are multiples of it: a piece of nothing but zeros goes in as a count of such pieces in a row,
// any other piece as its bytes. A hole is zeros whatever its length, so it is counted without
// being read or hashed, and a sparse file gets the digest of a copy of it written out in full.
// Files are only ever compared with files of their own size, for which this record of pieces
// stands for exactly one content.
class ContentDigest {
public:
    explicit ContentDigest(const EVP_MD* md) : sha_(md) {}

    // The next piece, read: all of it, or the rest of the file.
    void piece(const unsigned char* data, size_t length) {
        if (length > 0 && data[0] == 0 && std::memcmp(data, data + 1, length - 1) == 0) {
            ++zeroPieces_;
            return;
        }
        flushZeros();
        static constexpr unsigned char kData = 'D';
        sha_.update(&kData, 1);
        sha_.update(data, length);
    }

    // The next `count` pieces, known to be zeros without reading them.
    void zeroPieces(int64_t count) { zeroPieces_ += count; }

    std::optional<Digest> finish() {
        flushZeros();
        return sha_.finish();
    }

private:
    void flushZeros() {
        if (zeroPieces_ == 0) return;
        std::array<unsigned char, 9> record {'Z'};
        for (size_t i = 0; i < 8; ++i) record[1 + i] = static_cast<unsigned char>(uint64_t(zeroPieces_) >> (8 * i));
        sha_.update(record.data(), record.size());
        zeroPieces_ = 0;
    }

    Sha256 sha_;
    int64_t zeroPieces_ = 0;
};

// What the workers of one search share: the digest algorithm, the cancel test and the counters.
struct SearchContext {
    const EVP_MD* md = nullptr;
    int topFd = -1;  // the tree's top folder, below which every candidate is opened
    const DuplicateFinder::CancelTest* isCancelled = nullptr;
    std::atomic<int64_t> sampleBytesRead {0};
    std::atomic<int64_t> fullBytesRead {0};
    std::atomic<int64_t> filesSampled {0};
    std::atomic<int64_t> filesReadInFull {0};
    std::atomic<int64_t> filesSkipped {0};
    std::atomic<int64_t> sameFileSkipped {0};
    int64_t changedAfterReading = 0;
    int threads = 0;  // the parallelFor thread count of both hashing passes

    bool cancelled() const { return *isCancelled && (*isCancelled)(); }
};

// One candidate file: its node, whose size is the one the scan saw. A search holds one for every
// file that shares its size with another, so it is kept small.
struct Candidate {
    const FileNode* node;
    int64_t bytes() const { return node->logicalSize(); }
};

// The outcome of the sample pass for one candidate; one for every candidate, so its fields are
// ordered to take 64 bytes.
struct SampleResult {
    FileIdentity identity;
    int64_t changeSeconds = 0;  // the change time as the file was opened to be read
    uint32_t changeNanoseconds = 0;
    std::optional<Digest> digest;  // absent: the file takes no further part
    bool coversWholeFile = false;  // the sample is the whole file, so its digest is the full one
};
static_assert(sizeof(SampleResult) <= 64);

// The further paths of a file that take part through one path only, by that path.
using OtherLinks = std::unordered_map<const FileNode*, std::vector<const FileNode*>>;

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads up to `length` bytes at `offset`, going on after short reads. Returns the count, which
// is less than asked only at the end of the file, or -1 on a read error.
ssize_t readAt(int fd, unsigned char* buffer, size_t length, int64_t offset) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, buffer + done, length - done, off_t(offset + int64_t(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Opens a candidate for reading its content, below the tree's top folder as the scanner does,
// so that paths of any length open. The file may have changed since the scan: no link on the
// way is followed, a FIFO or device in its place does not block the open, and anything but the
// regular file the scan listed (its device and inode) is refused: another file put in its place,
// even of the same bytes, is not what the tree describes, nor what a move of the node would take.
UniqueFd openRegularFile(const FileNode* node, const SearchContext& context, struct stat& st) {
    return ScannedFile::openSameRegular(context.topFd, *node, st);
}

std::unique_ptr<unsigned char[]> readBuffer(int64_t bytes) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size_t(std::max<int64_t>(bytes, 1))]);
}

// SHA-256 of the sample: the whole file up to kWholeSampleLimit, else its first and last
// kSampleEdgeBytes. Reads only at those offsets and never more than the scanned size asks for.
// A file whose size is no longer the scanned one is left out: the tree no longer describes it.
SampleResult partialDigest(const Candidate& c, SearchContext& context) {
    SampleResult result;
    struct stat st {};
    UniqueFd fd = openRegularFile(c.node, context, st);
    if (!fd.valid() || int64_t(st.st_size) != c.bytes()) return result;
    result.identity = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    result.changeSeconds = int64_t(st.st_ctim.tv_sec);
    result.changeNanoseconds = uint32_t(st.st_ctim.tv_nsec);

    Sha256 sha(context.md);
    // A file sampled whole is digested as the full pass digests files, whose digest it stands for.
    ContentDigest whole(context.md);
    int64_t gathered = 0;
    bool failed = false;
    if (c.bytes() <= DuplicateFinder::kWholeSampleLimit) {
        auto buffer = readBuffer(c.bytes());
        const ssize_t n = readAt(fd.get(), buffer.get(), size_t(c.bytes()), 0);
        failed = n < 0;
        if (!failed) {
            whole.piece(buffer.get(), size_t(n));
            gathered = n;
            result.coversWholeFile = n == c.bytes();
        }
    } else {
        auto buffer = readBuffer(DuplicateFinder::kSampleEdgeBytes);
        for (int64_t offset : {int64_t(0), c.bytes() - DuplicateFinder::kSampleEdgeBytes}) {
            const ssize_t n = readAt(fd.get(), buffer.get(), size_t(DuplicateFinder::kSampleEdgeBytes), offset);
            if (n < 0) {
                failed = true;
                break;
            }
            sha.update(buffer.get(), size_t(n));
            gathered += n;
        }
    }
    context.sampleBytesRead.fetch_add(gathered, std::memory_order_relaxed);
    context.filesSampled.fetch_add(1, std::memory_order_relaxed);
    if (failed || gathered < kMinimumSampleBytes) return result;
    // A file that grew or shrank while it was read is not the file the bytes describe; for a
    // file sampled whole this read is the last one, so the check cannot wait for the full pass.
    if (::fstat(fd.get(), &st) != 0 || int64_t(st.st_size) != c.bytes()) return result;
    result.digest = c.bytes() <= DuplicateFinder::kWholeSampleLimit ? whole.finish() : sha.finish();
    return result;
}

// Where the data of an open file lies, region by region (SEEK_DATA, SEEK_HOLE); a file system
// that cannot tell gives the whole file as data.
class DataRegions {
public:
    DataRegions(int fd, int64_t size) : fd_(fd), size_(size) {}

    // The data region that holds `offset` or follows it, as [start, end); both are the size
    // when nothing but a hole follows.
    // Offsets are asked in rising order.
    std::pair<int64_t, int64_t> from(int64_t offset) {
        if (offset < end_) return {start_, end_};
        const off_t data = ::lseek(fd_, off_t(offset), SEEK_DATA);
        if (data < 0) {
            // ENXIO: only a hole from here on. Anything else: no answer, so all of it is read.
            start_ = errno == ENXIO ? size_ : offset;
            end_ = size_;
        } else {
            const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
            start_ = std::min<int64_t>(data, size_);
            end_ = hole < 0 ? size_ : std::clamp<int64_t>(hole, start_, size_);
            if (end_ == start_) start_ = end_ = size_;
        }
        return {start_, end_};
    }

private:
    int fd_;
    int64_t size_;
    int64_t start_ = 0, end_ = 0;
};

// The digest of the whole file (see ContentDigest). Only the pieces that hold data are read; the
// pieces of a hole are counted unread. `advanced` is told how many of the file's bytes each
// step took care of, read or not. Absent when the file is no longer the one the sample pass read
// (another file in its place, another size), when a read fails, or when the search is
// cancelled, so that a file not read to its end never joins a group.
std::optional<Digest> fullDigest(const Candidate& c, const FileIdentity& sampled, SearchContext& context,
                                 const std::function<void(int64_t)>& advanced) {
    struct stat st {};
    UniqueFd fd = openRegularFile(c.node, context, st);
    if (!fd.valid() || int64_t(st.st_size) != c.bytes()) return std::nullopt;
    if (FileIdentity::of(st) != sampled) return std::nullopt;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    constexpr int64_t kPiece = DuplicateFinder::kFullReadChunk;
    std::unique_ptr<unsigned char[]> buffer;
    ContentDigest digest(context.md);
    DataRegions regions(fd.get(), c.bytes());
    int64_t offset = 0, bytesRead = 0;
    bool complete = true;
    while (offset < c.bytes()) {
        if (context.cancelled()) {
            complete = false;
            break;
        }
        const int64_t pieceEnd = std::min(offset + kPiece, c.bytes());
        const int64_t dataStart = regions.from(offset).first;
        if (dataStart >= pieceEnd) {
            // Nothing but a hole up to the piece that holds the next data, or to the end.
            const int64_t holeEnd = dataStart >= c.bytes() ? c.bytes() : dataStart / kPiece * kPiece;
            digest.zeroPieces((holeEnd - offset + kPiece - 1) / kPiece);
            advanced(holeEnd - offset);
            offset = holeEnd;
            continue;
        }
        // A piece with data is read whole: a small hole within it reads as zeros from memory.
        if (!buffer) buffer = readBuffer(std::min(c.bytes(), kPiece));
        const int64_t want = pieceEnd - offset;
        const ssize_t n = readAt(fd.get(), buffer.get(), size_t(want), offset);
        if (n < 0) {
            complete = false;
            break;
        }
        bytesRead += n;
        if (n < want) {  // shorter than it was a moment ago
            complete = false;
            break;
        }
        digest.piece(buffer.get(), size_t(n));
        advanced(n);
        offset += n;
    }
    context.fullBytesRead.fetch_add(bytesRead, std::memory_order_relaxed);
    if (!complete) return std::nullopt;
    unsigned char extra;
    if (readAt(fd.get(), &extra, 1, c.bytes()) != 0) return std::nullopt;  // grew meanwhile, or failed
    context.filesReadInFull.fetch_add(1, std::memory_order_relaxed);
    return digest.finish();
}

// Whether a file is still as it was when its content was read: the same file on disk, of the
// same size, and not changed since (its change time moves with every write, even one that keeps
// the size, and with a file that replaced it). Read once more after all hashing, so that a file
// written to after its one read never joins a group.
// Its version then (the change time being the one at the read, so is the modification time) is
// what a later move of the copy checks against: `version` receives it.
bool unchangedSinceRead(const Candidate& c, const SampleResult& sample, const SearchContext& context,
                        FileVersion& version) {
    UniqueFd fd(FileSystem::openBeneath(context.topFd, c.node->relativePath(), O_PATH | O_NOFOLLOW));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    version = FileVersion::of(st);
    return FileIdentity::of(st) == sample.identity && int64_t(st.st_size) == c.bytes() &&
           int64_t(st.st_ctim.tv_sec) == sample.changeSeconds && uint32_t(st.st_ctim.tv_nsec) == sample.changeNanoseconds;
}

// The parent folder's full path: the node's path without its last component.
std::string parentPath(const FileNode* node) {
    if (const FileNode* parent = node->parent()) return parent->path();
    const std::string path = node->path();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The last component of a path; the root stays "/".
std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    if (slash + 1 == path.size()) return path;
    return path.substr(slash + 1);
}

// Keeps one path per file among same-size nodes the scan already knew to be hard links: the
// first in tree order, which carries the others in `otherLinks`.
void mergeKnownLinks(std::vector<const FileNode*>& nodes, const std::unordered_map<const FileNode*, FileIdentity>& linkOf,
                     int64_t& merged, OtherLinks& otherLinks) {
    std::unordered_map<FileIdentity, const FileNode*> first;
    std::vector<const FileNode*> kept;
    kept.reserve(nodes.size());
    for (const FileNode* n : nodes) {
        auto it = linkOf.find(n);
        if (it != linkOf.end()) {
            auto [at, added] = first.try_emplace(it->second, n);
            if (!added) {
                otherLinks[at->second].push_back(n);
                ++merged;
                continue;
            }
        }
        kept.push_back(n);
    }
    nodes.swap(kept);
}

struct EvpMdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Hands the counters of a search over on every way out, cancelled or not.
struct StatsHandOver {
    const SearchContext& context;
    DuplicateFinder::Stats* stats;
    ~StatsHandOver() {
        if (!stats) return;
        stats->sampleBytesRead = context.sampleBytesRead.load();
        stats->fullBytesRead = context.fullBytesRead.load();
        stats->filesSampled = context.filesSampled.load();
        stats->filesReadInFull = context.filesReadInFull.load();
        stats->filesSkipped = context.filesSkipped.load();
        stats->sameFileSkipped = context.sameFileSkipped.load();
        stats->changedAfterReading = context.changedAfterReading;
    }
};

// The progress of one search. The hashing passes count their files here under one lock, and
// report at most every kReportInterval; progress is called while the lock is held, so values
// arrive one at a time.
class SearchProgress {
public:
    explicit SearchProgress(const DuplicateFinder::ProgressCallback& progress) : progress_(progress) {}

    // Reports `p` now.
    void report(double p) {
        if (progress_) progress_(p);
    }

    // Starts counting the files of a new pass from zero.
    void startPass() { done_ = 0; }

    // Counts one more file of the pass; every `every` files, reports `fraction(files done)`
    // unless the last report is too recent.
    template <typename Fraction>
    void fileDone(int64_t every, const Fraction& fraction) {
        std::lock_guard guard(lock_);
        if (++done_ % every == 0) reportThrottled(fraction(double(done_)));
    }

    // Counts `work` more units of the pass done and reports `fraction(units done)` unless the
    // last report is too recent.
    template <typename Fraction>
    void workDone(int64_t work, const Fraction& fraction) {
        std::lock_guard guard(lock_);
        done_ += work;
        reportThrottled(fraction(double(done_)));
    }

private:
    void reportThrottled(double p) {
        const double now = monotonicSeconds();
        if (p >= 1.0 || now - lastReport_ >= kReportInterval) {
            report(p);
            if (p < 1.0) lastReport_ = now;
        }
    }

    const DuplicateFinder::ProgressCallback& progress_;
    std::mutex lock_;
    int64_t done_ = 0;
    double lastReport_ = -std::numeric_limits<double>::infinity();
};

// Walks the tree (never the disk), gathering regular files of at least `minimumBytes` in the
// tree's order. Nothing when cancelled.
std::optional<std::vector<Candidate>> sizedFiles(const FileNode* root, int64_t minimumBytes, const SearchContext& context,
                                                 SearchProgress& progress) {
    const double divisor = std::max(double(root->fileCount() + root->directoryCount()) + 1.0, 1.0);
    std::vector<Candidate> files;
    std::vector<const FileNode*> stack {root};
    int64_t visited = 0;
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        if (context.cancelled()) return std::nullopt;
        if (node->isDirectory()) {
            // Pushed backwards so that files are met in the tree's own order, which makes the
            // order of each group's files (and so its id) the same on every run.
            const auto children = node->children();
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
        } else if (node->isRegularFile() && node->logicalSize() >= minimumBytes) {
            // The file's own size: a hard link counted elsewhere in the totals is still a file.
            files.push_back({node});
        }
        if (++visited % 2048 == 0) progress.report(double(visited) * 0.06 / divisor);
    }
    if (context.cancelled()) return std::nullopt;
    return files;
}

// Leaves out the files that the mount table names mount points (a file bind-mounted over a path
// of the tree): such a copy cannot be moved, and a move would carry the mounted file along. The
// table names them by path below the top folder `topFd` of the tree under `root`, so no mount
// is touched.
void leaveOutMountPoints(std::vector<Candidate>& files, const FileNode* root, int topFd) {
    if (files.empty() || topFd < 0) return;
    const MountTree mounts {MountTable()};
    std::unordered_set<const FileNode*> mounted;
    std::vector<std::pair<const FileNode*, const MountTree::Node*>> stack;
    if (const MountTree::Node* top = mounts.atFolder(topFd)) stack.emplace_back(root, top);
    while (!stack.empty()) {
        const auto [folder, below] = stack.back();
        stack.pop_back();
        for (const MountTree::Node& point : below->children)
            for (const FileNode* child : folder->children()) {
                if (child->name() != point.name) continue;
                if (child->isDirectory()) stack.emplace_back(child, &point);
                else if (point.mountPoint) mounted.insert(child);
            }
    }
    if (!mounted.empty()) std::erase_if(files, [&](const Candidate& c) { return mounted.count(c.node) > 0; });
}

// Candidates: sizes held by at least two files, largest size first, so that the long reads
// start early and do not trail at the end, the files of one size in the tree's order. Paths the
// scan knew to be hard links of one another count once, so a file with only its own links for
// company is never read; the others are carried in `otherLinks`. One flat array throughout, in
// place: a table of lists by size would take an allocation for each size, freed but still
// resident while the contents are read.
std::vector<Candidate> candidatesOf(std::vector<Candidate> files, std::span<const HardLinkIdentity> knownHardLinks,
                                    SearchContext& context, OtherLinks& otherLinks) {
    std::unordered_map<const FileNode*, FileIdentity> linkOf;
    for (const HardLinkIdentity& link : knownHardLinks) linkOf.emplace(link.node, link.identity);
    int64_t mergedLinks = 0;
    std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.bytes() > b.bytes(); });
    size_t kept = 0;
    std::vector<const FileNode*> nodes;
    for (size_t start = 0; start < files.size();) {
        size_t end = start + 1;
        while (end < files.size() && files[end].bytes() == files[start].bytes()) ++end;
        if (end - start >= 2) {
            nodes.clear();
            for (size_t k = start; k < end; ++k) nodes.push_back(files[k].node);
            if (!linkOf.empty()) mergeKnownLinks(nodes, linkOf, mergedLinks, otherLinks);
            if (nodes.size() >= 2)
                for (const FileNode* n : nodes) files[kept++] = {n};
        }
        start = end;
    }
    context.sameFileSkipped += mergedLinks;
    files.resize(kept);
    files.shrink_to_fit();
    return files;
}

// The sample pass, in parallel: one result per candidate, in the candidates' order.
std::vector<SampleResult> samplePass(const std::vector<Candidate>& candidates, SearchContext& context,
                                     SearchProgress& progress) {
    std::vector<SampleResult> samples(candidates.size());
    const double candidateCount = double(candidates.size());
    progress.startPass();
    parallelFor(candidates.size(), [&](size_t i) {
        if (context.cancelled()) return;
        samples[i] = partialDigest(candidates[i], context);
        if (!samples[i].digest) {
            context.filesSkipped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        progress.fileDone(64, [&](double done) { return std::min(0.06 + 0.34 * done / candidateCount, 0.4); });
    }, context.threads);
    return samples;
}

// An index into a table with the first bytes of its key beside it, so that most comparisons of a
// sort need not look into the table. Eight bytes: a search holds one for every candidate (and a
// table of 2^32 candidates would not fit in memory anyway).
struct KeyedIndex {
    uint32_t prefix;
    uint32_t index;
};

uint32_t digestPrefix(const Digest& d) {
    uint32_t v;
    std::memcpy(&v, d.data(), sizeof v);
    return v;
}

// The indices of `keyed` whose key (size and digest: `keyOf(index)` gives them) is held by two or
// more, gathered by key: the keys in the order of their first index, the indices of each key
// rising, which is the order of a walk that met them one by one. `runStarts` receives where each
// key's indices begin. Flat arrays throughout: a search may compare millions of candidates, and
// a table of lists would take an allocation each.
template <typename KeyOf>
std::vector<size_t> matchedRuns(std::vector<KeyedIndex> keyed, const KeyOf& keyOf, std::vector<size_t>* runStarts = nullptr) {
    std::sort(keyed.begin(), keyed.end(), [&](const KeyedIndex& a, const KeyedIndex& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const auto [bytesA, digestA] = keyOf(a.index);
        const auto [bytesB, digestB] = keyOf(b.index);
        if (bytesA != bytesB) return bytesA < bytesB;
        if (const int c = std::memcmp(digestA->data(), digestB->data(), digestA->size()); c != 0) return c < 0;
        return a.index < b.index;
    });
    const auto sameKey = [&](const KeyedIndex& a, const KeyedIndex& b) {
        const auto [bytesA, digestA] = keyOf(a.index);
        const auto [bytesB, digestB] = keyOf(b.index);
        return a.prefix == b.prefix && bytesA == bytesB && *digestA == *digestB;
    };
    // Runs of two or more stay, each entry now carrying its run's first index as its prefix.
    size_t kept = 0;
    for (size_t start = 0; start < keyed.size();) {
        size_t end = start + 1;
        while (end < keyed.size() && sameKey(keyed[start], keyed[end])) ++end;
        if (end - start >= 2) {
            const uint32_t first = keyed[start].index;
            for (size_t k = start; k < end; ++k) keyed[kept++] = {first, keyed[k].index};
        }
        start = end;
    }
    keyed.resize(kept);
    std::sort(keyed.begin(), keyed.end(), [](const KeyedIndex& a, const KeyedIndex& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.index < b.index;
    });
    std::vector<size_t> indices(keyed.size());
    for (size_t k = 0; k < keyed.size(); ++k) {
        indices[k] = keyed[k].index;
        if (runStarts && (k == 0 || keyed[k].prefix != keyed[k - 1].prefix)) runStarts->push_back(k);
    }
    return indices;
}

// The candidates whose sample matches another's, as indices, gathered by size and sample.
// One path per file on disk: a hard link made after the scan, or one file reached through two
// mounts, must never look like a second copy. The first path in tree order stays and carries
// the others in `otherLinks`.
std::vector<size_t> sampleMatches(const std::vector<Candidate>& candidates, const std::vector<SampleResult>& samples,
                                  SearchContext& context, OtherLinks& otherLinks) {
    // One array, sized exactly, serves both steps. Paths to one file on disk are found by sorting
    // the sampled candidates by identity: each run keeps its first path in candidate order.
    size_t sampled = 0;
    for (const SampleResult& sample : samples) sampled += sample.digest ? 1 : 0;
    std::vector<KeyedIndex> keyed;
    keyed.reserve(sampled);
    for (size_t i = 0; i < candidates.size(); ++i)
        if (samples[i].digest) keyed.push_back({0, uint32_t(i)});
    std::sort(keyed.begin(), keyed.end(), [&](const KeyedIndex& a, const KeyedIndex& b) {
        const FileIdentity &fileA = samples[a.index].identity, &fileB = samples[b.index].identity;
        return fileA != fileB ? fileA < fileB : a.index < b.index;
    });
    size_t kept = 0;
    for (size_t start = 0; start < keyed.size();) {
        const uint32_t first = keyed[start].index;
        size_t end = start + 1;
        for (; end < keyed.size() && samples[keyed[end].index].identity == samples[first].identity; ++end) {
            const size_t i = keyed[end].index;
            context.sameFileSkipped.fetch_add(1, std::memory_order_relaxed);
            std::vector<const FileNode*>& carried = otherLinks[candidates[first].node];
            carried.push_back(candidates[i].node);
            if (auto more = otherLinks.find(candidates[i].node); more != otherLinks.end()) {
                carried.insert(carried.end(), more->second.begin(), more->second.end());
                otherLinks.erase(more);
            }
        }
        keyed[kept++] = {digestPrefix(*samples[first].digest), first};
        start = end;
    }
    keyed.resize(kept);
    return matchedRuns(std::move(keyed), [&](size_t i) { return std::pair(candidates[i].bytes(), &*samples[i].digest); });
}

// The full pass, in parallel: the digest of each file of `pairs`, in their order. A sample that
// covered the whole file already is its full digest; the files that must be read start first,
// largest first. Progress counts the bytes taken care of, so it moves within a long file, and
// something for every file, so that many small ones move it too.
std::vector<std::optional<Digest>> fullPass(const std::vector<Candidate>& candidates,
                                            const std::vector<SampleResult>& samples, const std::vector<size_t>& pairs,
                                            SearchContext& context, SearchProgress& progress) {
    std::vector<std::optional<Digest>> full(pairs.size());
    std::vector<size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const bool readA = !samples[pairs[a]].coversWholeFile, readB = !samples[pairs[b]].coversWholeFile;
        if (readA != readB) return readA;
        return candidates[pairs[a]].bytes() > candidates[pairs[b]].bytes();
    });
    constexpr int64_t kFileWork = 64 * 1024;  // what opening and closing a file counts for
    const auto bytesToRead = [&](size_t i) { return samples[i].coversWholeFile ? int64_t(0) : candidates[i].bytes(); };
    double totalWork = 0;
    for (size_t i : pairs) totalWork += double(bytesToRead(i) + kFileWork);
    // Short of 1, which only the end of the search reports.
    const auto fraction = [totalWork](double done) { return std::min(0.4 + 0.6 * done / totalWork, 0.999); };
    progress.startPass();
    parallelFor(order.size(), [&](size_t k) {
        const size_t p = order[k];
        const size_t i = pairs[p];
        if (context.cancelled()) return;
        int64_t counted = 0;
        const std::function<void(int64_t)> advanced = [&](int64_t bytes) {
            counted += bytes;
            progress.workDone(bytes, fraction);
        };
        full[p] = samples[i].coversWholeFile ? samples[i].digest
                                             : fullDigest(candidates[i], samples[i].identity, context, advanced);
        // The file counts whole however far it was read.
        progress.workDone(bytesToRead(i) - counted + kFileWork, fraction);
        if (!full[p]) context.filesSkipped.fetch_add(1, std::memory_order_relaxed);
    }, context.threads);
    return full;
}

// Files of one size and one full digest, as candidate indices.
using FullMatch = std::pair<int64_t, std::vector<size_t>>;

// The files of `pairs` held by two or more of one size and full digest, gathered by them, in the
// order each key is first met.
std::vector<FullMatch> fullMatches(const std::vector<Candidate>& candidates, const std::vector<size_t>& pairs,
                                   const std::vector<std::optional<Digest>>& full) {
    std::vector<KeyedIndex> keyed;
    keyed.reserve(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
        if (full[p]) keyed.push_back({digestPrefix(*full[p]), uint32_t(p)});
    std::vector<size_t> runStarts;
    const std::vector<size_t> matched = matchedRuns(
        std::move(keyed), [&](size_t p) { return std::pair(candidates[pairs[p]].bytes(), &*full[p]); }, &runStarts);
    std::vector<FullMatch> fullLists;
    fullLists.reserve(runStarts.size());
    for (size_t r = 0; r < runStarts.size(); ++r) {
        const size_t end = r + 1 < runStarts.size() ? runStarts[r + 1] : matched.size();
        std::vector<size_t> members;
        members.reserve(end - runStarts[r]);
        for (size_t k = runStarts[r]; k < end; ++k) members.push_back(pairs[matched[k]]);
        fullLists.emplace_back(candidates[members.front()].bytes(), std::move(members));
    }
    return fullLists;
}

// The groups of the matches whose members are still as they were read. A file may have been
// written to since its one read (a small file is read once, by the sample pass): every member
// is looked at once more before it is called a copy. Each copy takes its further paths out of
// `otherLinks`.
std::vector<DuplicateFinder::Group> confirmedGroups(std::vector<FullMatch>& fullLists,
                                                    const std::vector<Candidate>& candidates,
                                                    const std::vector<SampleResult>& samples, SearchContext& context,
                                                    OtherLinks& otherLinks) {
    std::vector<DuplicateFinder::Group> groups;
    for (auto& [bytes, members] : fullLists) {
        if (members.size() < 2) continue;
        std::vector<const FileNode*> files;
        std::vector<std::vector<const FileNode*>> links;
        std::vector<FileVersion> versions;
        for (size_t i : members) {
            FileVersion version;
            if (!unchangedSinceRead(candidates[i], samples[i], context, version)) {
                ++context.changedAfterReading;
                continue;
            }
            files.push_back(candidates[i].node);
            versions.push_back(version);
            auto more = otherLinks.find(candidates[i].node);
            links.push_back(more == otherLinks.end() ? std::vector<const FileNode*> {} : std::move(more->second));
        }
        if (files.size() >= 2) groups.emplace_back(bytes, std::move(files), std::move(links), std::move(versions));
    }
    return groups;
}

// Largest reclaimable space first; of equal space (small files all take whole blocks), the
// larger copies first; then by the name of each group's first file.
void sortGroups(std::vector<DuplicateFinder::Group>& groups) {
    const auto copiedBytes = [](const DuplicateFinder::Group& g) {
        return g.bytes() * std::max<int64_t>(int64_t(g.files().size()) - 1, 0);
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const DuplicateFinder::Group& a, const DuplicateFinder::Group& b) {
        if (a.reclaimableBytes() != b.reclaimableBytes()) return a.reclaimableBytes() > b.reclaimableBytes();
        if (copiedBytes(a) != copiedBytes(b)) return copiedBytes(a) > copiedBytes(b);
        return FileNode::compareNames(a.files().front()->name(), b.files().front()->name()) < 0;
    });
}

}  // namespace

DuplicateFinder::Group::Group(int64_t bytes, std::vector<const FileNode*> files,
                              std::vector<std::vector<const FileNode*>> otherLinks, std::vector<FileVersion> versions)
    : bytes_(bytes), files_(std::move(files)), versions_(std::move(versions)) {
    links_.resize(files_.size());
    for (size_t i = 0; i < files_.size(); ++i) {
        links_[i].push_back(files_[i]);
        if (i < otherLinks.size()) links_[i].insert(links_[i].end(), otherLinks[i].begin(), otherLinks[i].end());
    }
    id_ = "dup-" + std::to_string(bytes_) + "-" + std::to_string(files_.empty() ? int64_t(0) : files_.front()->id())
          + "-" + std::to_string(files_.size());
    int64_t newest = std::numeric_limits<int64_t>::min();
    for (const FileNode* f : files_) {
        const int64_t date = f->dateModified().value_or(std::numeric_limits<int64_t>::min());
        if (!newestFile_ || date > newest) {
            newestFile_ = f;
            newest = date;
        }
    }
    int64_t allocated = 0;
    for (const FileNode* f : files_) allocated += f->sizeOnDisk();
    reclaimableBytes_ = newestFile_ ? allocated - newestFile_->sizeOnDisk() : 0;
    formattedSize_ = ByteFormatter::string(bytes_);
    formattedReclaimable_ = ByteFormatter::string(reclaimableBytes());

    std::unordered_set<std::string> folders;
    for (const FileNode* f : files_) {
        std::string parent = parentPath(f);
        if (folders.count(parent)) continue;
        if (topFolders_.size() < 2) topFolders_.push_back(lastComponent(parent));
        folders.insert(std::move(parent));
    }
    folderCount_ = int64_t(folders.size());
}

std::optional<size_t> DuplicateFinder::Group::copyOf(const FileNode* node) const {
    for (size_t i = 0; i < links_.size(); ++i)
        if (std::find(links_[i].begin(), links_[i].end(), node) != links_[i].end()) return i;
    return std::nullopt;
}

std::vector<DuplicateFinder::Group> DuplicateFinder::find(const FileNode* root, int64_t minimumBytes,
                                                          const ProgressCallback& progress,
                                                          const CancelTest& isCancelled,
                                                          std::span<const HardLinkIdentity> knownHardLinks,
                                                          Stats* stats, const std::function<void()>& beforeRecheck,
                                                          int threads) {
    SearchContext context;
    context.isCancelled = &isCancelled;
    context.threads = threads;
    const StatsHandOver statsHandOver {context, stats};
    SearchProgress searchProgress(progress);
    if (!root) return {};

    std::optional<std::vector<Candidate>> files = sizedFiles(root, minimumBytes, context, searchProgress);
    if (!files) return {};
    searchProgress.report(0.06);

    // The top folder is opened once by its path (and only when it is still the one scanned);
    // everything else opens below it.
    const UniqueFd topFd = files->empty() ? UniqueFd() : ScannedFile::openTopFolder(*root);
    context.topFd = topFd.get();
    leaveOutMountPoints(*files, root, topFd.get());

    OtherLinks otherLinks;
    const std::vector<Candidate> candidates = candidatesOf(std::move(*files), knownHardLinks, context, otherLinks);
    if (candidates.empty()) {
        searchProgress.report(1.0);
        return {};
    }

    // The library is started without its clean-up at exit: a search nobody waits for (one stuck
    // on a mount) may still hash while the process ends, and would use what that freed.
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;
    (void)started;
    std::unique_ptr<EVP_MD, EvpMdFree> fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    context.md = fetched ? fetched.get() : EVP_sha256();

    const std::vector<SampleResult> samples = samplePass(candidates, context, searchProgress);
    if (context.cancelled()) return {};

    const std::vector<size_t> pairs = sampleMatches(candidates, samples, context, otherLinks);
    if (pairs.empty()) {
        searchProgress.report(1.0);
        return {};
    }

    const std::vector<std::optional<Digest>> full = fullPass(candidates, samples, pairs, context, searchProgress);
    if (context.cancelled()) return {};
    std::vector<FullMatch> fullLists = fullMatches(candidates, pairs, full);

    if (beforeRecheck) beforeRecheck();
    std::vector<Group> groups = confirmedGroups(fullLists, candidates, samples, context, otherLinks);
    if (context.cancelled()) return {};

    sortGroups(groups);
    searchProgress.report(1.0);
    return groups;
}

}  // namespace kestrova
