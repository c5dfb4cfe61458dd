#include "state/foldersearch/FolderSearchNames.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace kestrova {

std::string FolderSearchNames::fold(std::string_view rawName) {
    const bool ascii = std::all_of(rawName.begin(), rawName.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (!ascii) return fold(QFile::decodeName(QByteArray(rawName.data(), qsizetype(rawName.size()))));
    std::string out(rawName);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string FolderSearchNames::fold(const QString& text) {
    return text.toLower().toStdString();
}

FolderSearchNames FolderSearchNames::build(const FileNode* root) {
    FolderSearchNames names;
    if (!root) return names;
    // Links and special files are not in the root's totals; the table grows for them.
    names.copies_.reserve(size_t(std::max<int64_t>(0, root->fileCount() + root->directoryCount())) + 1);
    // Ids are dense; folded copies are appended in walk order and found again through their start.
    std::vector<const FileNode*> stack{root};
    std::string folded;
    while (!stack.empty()) {
        const FileNode* n = stack.back();
        stack.pop_back();
        const auto id = size_t(n->id());
        if (id >= names.copies_.size()) names.copies_.resize(id + 1, kOwnName);
        const std::string_view raw = n->name();
        const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (unsigned char)c < 0x80; });
        const bool folds = ascii ? std::any_of(raw.begin(), raw.end(), [](char c) { return c >= 'A' && c <= 'Z'; })
                                 : (folded = fold(raw)) != raw;
        // Offsets stay below kOwnName; past some four gigabytes of copies a name is left unfolded.
        if (folds && names.buffer_.size() < kOwnName - (size_t(1) << 20)) {
            if (ascii) folded = fold(raw);
            const auto length = uint16_t(std::min<size_t>(folded.size(), std::numeric_limits<uint16_t>::max()));
            names.copies_[id] = uint32_t(names.buffer_.size());
            names.buffer_.append(reinterpret_cast<const char*>(&length), sizeof length);
            names.buffer_.append(folded, 0, length);
        } else {
            names.copies_[id] = kOwnName;
        }
        for (const FileNode* c : n->children()) stack.push_back(c);
    }
    names.buffer_.shrink_to_fit();
    if (names.copies_.capacity() - names.copies_.size() > names.copies_.size() / 8) names.copies_.shrink_to_fit();
    return names;
}

size_t FolderSearchNames::memoryBytes() const {
    return buffer_.capacity() + copies_.capacity() * sizeof(uint32_t);
}

}  // namespace kestrova
