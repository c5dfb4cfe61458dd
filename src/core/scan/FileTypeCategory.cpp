#include "core/scan/FileTypeCategory.h"

#include <QByteArray>
#include <QString>

#include <bit>
#include <cstring>
#include <span>

namespace kestrova {

namespace {

constexpr std::array<std::string_view, 10> kCategoryRawValues = {
    "video", "image", "doc", "dev", "archive", "audio", "system", "code", "project", "other"};
constexpr std::array<std::string_view, 10> kDisplayNames = {
    "Video", "Image", "Doc", "Dev", "Archive", "Audio", "System", "Code", "Projects", "Other"};
constexpr std::array<double, 10> kRed = {0.557, 0.0, 0.984, 0.18, 0.851, 0.361, 0.29, 0.161, 0.62, 0.4};
constexpr std::array<double, 10> kGreen = {0.141, 0.675, 0.549, 0.8, 0.22, 0.42, 0.435, 0.502, 0.482, 0.5};
constexpr std::array<double, 10> kBlue = {0.667, 0.757, 0.0, 0.443, 0.227, 0.753, 0.647, 0.725, 0.337, 0.66};

using FTC = FileTypeCategory;

constexpr std::string_view kVideoKeys[] = {"mp4", "mov", "mkv", "m4v", "avi", "webm", "flv", "wmv", "3gp"};
constexpr std::string_view kImageKeys[] = {
    "jpg", "jpeg", "png", "heic", "heif", "gif", "webp", "tiff", "bmp", "svg", "raw", "ico", "psd"};
constexpr std::string_view kAudioKeys[] = {"mp3", "m4a", "wav", "aac", "flac", "ogg", "opus", "aiff", "wma"};
constexpr std::string_view kArchiveKeys[] = {
    "dmg", "zip", "tar", "gz", "tgz", "7z", "rar", "bz2", "xz", "jar", "war", "iso", "pkg", "ipa"};
constexpr std::string_view kDocKeys[] = {
    "pdf", "epub", "txt", "md", "markdown", "rtf", "doc", "docx", "pages", "ppt", "pptx", "key", "csv", "log",
    "readme"};
constexpr std::string_view kCodeKeys[] = {
    "js", "jsx", "py", "dylib", "app", "framework", "xcframework", "bundle", "kext", "plugin", "xpc",
    "prefpane", "component", "swiftmodule", "exe", "dll", "so", "wasm", "o", "a", "bin"};
constexpr std::string_view kDevKeys[] = {
    "swift", "ts", "tsx", "mjs", "cjs", "m", "mm", "c", "cpp", "h", "hpp", "go", "rb", "rs", "kt", "kts",
    "sh", "zsh", "bash", "cs", "css", "scss", "sass", "less", "json", "yaml", "yml", "sql", "xml", "vue",
    "html", "htm", "gradle", "plist", "entitlements", "xcconfig", "proto", "lock", "node"};

struct KeyList {
    FTC::Value category;
    std::span<const std::string_view> keys;
};

// The extension lists in the order they are tried; the first list holding the key wins.
constexpr KeyList kKeyLists[] = {
    {FTC::video, kVideoKeys}, {FTC::image, kImageKeys}, {FTC::audio, kAudioKeys}, {FTC::archive, kArchiveKeys},
    {FTC::doc, kDocKeys},     {FTC::code, kCodeKeys},   {FTC::dev, kDevKeys},
};

// A key of up to kMaxKeyLength lower-case bytes packed into two words, its length in the top byte,
// so a lookup is one hash and two word comparisons instead of string compares.
constexpr std::size_t kMaxKeyLength = 12;

struct PackedKey {
    uint64_t lo = 0;
    uint64_t hi = 0;
    constexpr bool operator==(const PackedKey&) const = default;
};

constexpr PackedKey pack(const char* bytes, std::size_t length)
{
    PackedKey key;
    for (std::size_t i = 0; i < length; ++i) {
        const uint64_t byte = static_cast<unsigned char>(bytes[i]);
        if (i < 8)
            key.lo |= byte << (8 * i);
        else
            key.hi |= byte << (8 * (i - 8));
    }
    key.hi |= static_cast<uint64_t>(length) << 56;
    return key;
}

constexpr std::size_t kSlotCount = 256;  // a power of two, about twice the number of keys

constexpr std::size_t slotOf(PackedKey key)
{
    uint64_t h = key.lo * 0x9E3779B97F4A7C15ull ^ key.hi * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h >> 56) & (kSlotCount - 1);
}

struct Slot {
    PackedKey key;
    bool used = false;
    FTC::Value category = FTC::other;
};

using Table = std::array<Slot, kSlotCount>;

constexpr Table buildTable()
{
    Table table{};
    for (const KeyList& list : kKeyLists) {
        for (std::string_view text : list.keys) {
            if (text.empty() || text.size() > kMaxKeyLength)
                throw "every key must fit a PackedKey";  // fails the constant evaluation
            const PackedKey key = pack(text.data(), text.size());
            std::size_t slot = slotOf(key);
            while (table[slot].used && !(table[slot].key == key))
                slot = (slot + 1) & (kSlotCount - 1);
            if (table[slot].used)
                continue;  // already in an earlier list, which wins
            table[slot] = Slot{key, true, list.category};
        }
    }
    return table;
}

constexpr Table kTable = buildTable();

// The same packing as pack() for a key already zero-padded to 16 bytes: two word loads.
PackedKey packPadded(const char (&padded)[16], std::size_t length)
{
    if constexpr (std::endian::native != std::endian::little)
        return pack(padded, length);
    PackedKey key;
    std::memcpy(&key.lo, padded, 8);
    std::memcpy(&key.hi, padded + 8, 8);
    key.hi |= static_cast<uint64_t>(length) << 56;
    return key;
}

// The category of a lower-case key held zero-padded in a 16-byte buffer.
FTC::Value lookup(const char (&padded)[16], std::size_t length)
{
    if (length == 0 || length > kMaxKeyLength)
        return FTC::other;
    const PackedKey key = packPadded(padded, length);
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & (kSlotCount - 1)) {
        const Slot& s = kTable[slot];
        if (!s.used)
            return FTC::other;
        if (s.key == key)
            return s.category;
    }
}

}  // namespace

std::string_view FileTypeCategory::displayName() const { return kDisplayNames[value_]; }
std::string_view FileTypeCategory::rawValue() const { return kCategoryRawValues[value_]; }
double FileTypeCategory::r() const { return kRed[value_]; }
double FileTypeCategory::g() const { return kGreen[value_]; }
double FileTypeCategory::b() const { return kBlue[value_]; }
std::array<double, 3> FileTypeCategory::rgb() const { return {kRed[value_], kGreen[value_], kBlue[value_]}; }

const std::array<FileTypeCategory, 10>& FileTypeCategory::allCases()
{
    static constexpr std::array<FileTypeCategory, 10> cases = {video, image,  doc,  dev,     archive,
                                                               audio, system, code, project, other};
    return cases;
}

std::optional<FileTypeCategory> FileTypeCategory::fromRawValue(std::string_view raw)
{
    for (std::size_t i = 0; i < kCategoryRawValues.size(); ++i) {
        if (kCategoryRawValues[i] == raw)
            return FileTypeCategory(static_cast<Value>(i));
    }
    return std::nullopt;
}

FileTypeCategory FileTypeCategory::forName(std::string_view name)
{
    // The key is the last non-empty piece between dots. Lower-casing never creates or removes a
    // dot, and '.' is never part of a multi-byte UTF-8 sequence (Qt's decoder keeps it even after
    // a broken sequence), so the piece can be found in the raw bytes and only it lower-cased.
    // With no piece at all the key is empty or only dots, which is no extension.
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == '.')
        --end;
    if (end == 0)
        return other;
    const std::size_t dot = name.rfind('.', end - 1);
    const std::size_t begin = dot == std::string_view::npos ? 0 : dot + 1;
    const std::string_view piece = name.substr(begin, end - begin);

    char lower[16] = {};
    std::size_t i = 0;
    for (; i < piece.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(piece[i]);
        if (c >= 0x80)
            break;
        if (i == kMaxKeyLength)
            return other;  // longer than every key, and ASCII so far; the rest cannot shrink it
        lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (i == piece.size())
        return lookup(lower, piece.size());

    // Non-ASCII bytes: lower-case the piece as Unicode, since a few characters lower-case to
    // ASCII letters (KELVIN SIGN to k). Bytes that are not UTF-8 become U+FFFD, which no key holds.
    // Lower-casing is context-free in Qt, so the piece alone gives the same key as the whole name.
    const QByteArray folded = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())).toLower().toUtf8();
    for (char c : folded) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return other;  // every key is ASCII
    }
    if (folded.size() > static_cast<qsizetype>(kMaxKeyLength))
        return other;
    char padded[16] = {};
    std::memcpy(padded, folded.constData(), static_cast<std::size_t>(folded.size()));
    return lookup(padded, static_cast<std::size_t>(folded.size()));
}

}  // namespace kestrova
